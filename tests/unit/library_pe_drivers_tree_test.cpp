// The WinPE driver tree: order at every level, relative paths, and refusals of links.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "library/pe_drivers.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataHome;
using testing::WriteText;

// Tests GetPEDriverTree, which lists the PEDrivers folder under the scoped data home as nested
// PEDriverNode values. Outline flattens a tree into one string so a whole ordering can be compared
// at once. The tests check that a missing library reads as empty and is not created. They also
// check that each level sorts folders before files and names regardless of case. Finally, any
// link, or a library that is itself a link or a file, must fail the whole listing.
class LibraryPEDriversTreeTest : public ::testing::Test {
 protected:
  fs::path Library() const { return home_.root() / "PEDrivers"; }
  ScopedDataHome home_;
  App app_;
};

// name/relativePath(children...) for a compact comparison.
std::string Outline(const std::vector<PEDriverNode>& nodes) {
  std::string out;
  for (const PEDriverNode& node : nodes) {
    if (!out.empty()) out += " ";
    // Each node writes its full relative path, a slash for folders, and its children in
    // parentheses. For example, an Alpha folder holding b.txt gives "Alpha/(Alpha/b.txt)".
    out += node.relativePath + (node.isDirectory ? "/" : "");
    if (!node.children.empty()) out += "(" + Outline(node.children) + ")";
  }
  return out;
}

TEST_F(LibraryPEDriversTreeTest, AMissingLibraryIsEmptyAndStaysMissing) {
  Result<std::vector<PEDriverNode>> tree = GetPEDriverTree(app_);
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->empty());
  EXPECT_FALSE(fs::exists(Library()));
}

TEST_F(LibraryPEDriversTreeTest, FoldersComeFirstThenNamesWithoutRegardToCase) {
  // Case is ignored, and '_' (0x5F) comes before lowercase 'a' (0x61), so the expected order puts
  // _x.cat before A.inf, and W.sys before x.inf.
  for (const char* file : {"b.inf", "A.inf", "_x.cat", "zeta/z.inf", "Alpha/sub/x.inf",
                           "Alpha/sub/W.sys", "Alpha/b.txt"}) {
    WriteText(Library() / file, "x");
  }
  // beta stays empty, which shows an empty folder is still listed, with an empty children array in
  // the JSON below.
  fs::create_directories(Library() / "beta");
  Result<std::vector<PEDriverNode>> tree = GetPEDriverTree(app_);
  ASSERT_TRUE(tree) << tree.error().message();
  EXPECT_EQ(
      Outline(*tree),
      "Alpha/(Alpha/sub/(Alpha/sub/W.sys Alpha/sub/x.inf) Alpha/b.txt) beta/ zeta/(zeta/z.inf) "
      "_x.cat A.inf b.inf");
  EXPECT_EQ(Json(tree->at(1)).dump(),
            R"({"name":"beta","isDirectory":true,"relativePath":"beta","children":[]})");
  EXPECT_EQ(Json(tree->at(0).children.at(1)).dump(),
            R"({"name":"b.txt","isDirectory":false,"relativePath":"Alpha/b.txt","children":[]})");
}

TEST_F(LibraryPEDriversTreeTest, LinksAndAStrayLibraryFileFailTheWholeListing) {
  testing::TempDir outside;
  struct Case {
    const char* what;
    std::function<void(const fs::path& library)> arrange;
    std::string error;  // "{lib}" is replaced
  };
  std::vector<Case> cases = {
      {"link inside",
       [&](const fs::path& library) {
         WriteText(library / "Storage/a.inf", "x");
         fs::create_symlink(outside.path(), library / "Storage/Vendor");
       },
       "WinPE driver entry \"{lib}/Storage/Vendor\" is a symbolic link"},
      {"library is a link",
       [&](const fs::path& library) { fs::create_directory_symlink(outside.path(), library); },
       "WinPE drivers directory \"{lib}\" is a symbolic link"},
      {"library is a file", [&](const fs::path& library) { WriteText(library, "x"); },
       "WinPE drivers path \"{lib}\" is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The library is cleared before each case so earlier arrangements do not leak in. Its parent
    // is recreated so arrange can place a link or file at the library path.
    fs::remove_all(Library());
    fs::create_directories(Library().parent_path());
    c.arrange(Library());
    Result<std::vector<PEDriverNode>> tree = GetPEDriverTree(app_);
    ASSERT_FALSE(tree);
    std::string expected = c.error;
    // Only the first {lib} is replaced, which is enough since each expected message holds one.
    expected.replace(expected.find("{lib}"), 5, Library().string());
    EXPECT_EQ(tree.error().message(), expected);
  }
}

}  // namespace
}  // namespace brevault
