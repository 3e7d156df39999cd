// WinPE driver imports: every refusal leaves the disk as it was; a successful import copies the
// selection byte for byte; a move that fails half-way takes back what it moved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>

#include "app/app.h"
#include "library/pe_drivers.h"
#include "library/pe_drivers_import.h"
#include "support/disk_snapshot.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::LockHolder;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteText;

// Tests ImportPEDrivers and its lower-level pieces against a source tree built in SetUp and a
// library under the scoped data home. Those pieces are importPEDrivers, which takes a hook called
// per planned item, and planPEDriverImport, which only checks the selection. Refusal cases write
// paths with {src}, {lib} and {LIB} placeholders that Replace expands once the temporary paths are
// known. Each case is checked against disk snapshots so no refusal leaves a trace. The hook lets
// tests break a move part-way or start a competing change while an import is under way.
constexpr const char* kFolderAdvice =
    " does not contain an .inf file — extract the downloaded .cab, .exe, or .zip driver package "
    "first, then import the extracted folder";
constexpr const char* kFilesWithoutInf =
    "the selected driver files do not include an .inf file — extract the downloaded .cab, .exe, "
    "or .zip driver package first, then import the extracted files";

// Every occurrence is replaced, and the search resumes after the inserted text, so inserted text
// is never scanned again. For example, Replace("a{src}b{src}", "{src}", "/t") gives "a/tb/t".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class LibraryPEDriversImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(Src("Storage/Vendor/x64/disk.inf"), "[Version]\n");
    // The explicit length of 6 keeps the leading zero byte, which a plain string literal would cut
    // off, so the byte-for-byte check covers binary content.
    WriteText(Src("Storage/Vendor/x64/disk.sys"), std::string("\0\1\2sys", 6));
    WriteText(Src("Storage/readme.txt"), "read me");
    WriteText(Src("NoInf/readme.txt"), "no inf here");
    WriteText(Src("NoInf/sub/a.sys"), "sys");
    // The .zip, .EXE and .cab names are for the package refusals. a.sys and readme.txt are for the
    // selections that hold no .inf file.
    for (const char* name : {"driver.zip", "setup.EXE", "pack.cab", "a.sys", "readme.txt"}) {
      WriteText(Src(name), name);
    }
    WriteText(Src("a.inf"), "[Version]\n");
    // The capital .INF extension lets the import test show the .inf check ignores case.
    WriteText(Src("B.INF"), "[Version]\n");
    // Drivers and drivers differ only in case, and together they trigger the "selected more than
    // once" refusal.
    WriteText(Src("x/Drivers/d.inf"), "d");
    WriteText(Src("y/drivers/e.inf"), "e");
    WriteText(Src("Linked/d.inf"), "d");
    WriteText(Src("Linked/deep/x.sys"), "x");
    // This link sits two levels down, so the refusal must come from walking the selected folder,
    // not from checking the selected path alone.
    fs::create_symlink("/etc", Src("Linked/deep/link"));
    fs::create_directory_symlink(Src("Storage"), Src("linkdir"));
    mkfifo(Src("fifo").c_str(), 0644);
    // Existing, case/existing and old.inf collide with what FillLibrary writes. case/existing
    // differs only in case and is still expected to be refused.
    WriteText(Src("Existing/new.inf"), "new");
    WriteText(Src("case/existing/new.inf"), "new");
    WriteText(Src("old.inf"), "new");
  }
  fs::path Src(const std::string& relative) const { return src_.path() / relative; }
  fs::path Library() const { return home_.root() / "PEDrivers"; }
  // This is kept out of SetUp so that some tests can run with no library folder at all.
  void FillLibrary() {
    WriteText(Library() / "Existing/e.inf", "existing");
    WriteText(Library() / "old.inf", "old");
  }

  ScopedDataHome home_;
  TempDir src_;
  App app_;
};

TEST_F(LibraryPEDriversImportTest, RefusalsChangeNothingOnDisk) {
  FillLibrary();
  struct Case {
    std::vector<std::string> paths;  // "{src}" and "{lib}" are replaced
    std::string error;
  };
  std::vector<Case> cases = {
      {{}, "no WinPE driver files or folders were selected"},
      {{"  ", "", "\t"}, "no WinPE driver files or folders were selected"},
      {{"{src}/NoInf"}, std::string("the driver folder \"NoInf\"") + kFolderAdvice},
      {{"{src}/driver.zip"},
       "\"driver.zip\" is a .zip driver package — extract the archive first, then import the "
       "extracted folder or files"},
      {{"{src}/a.inf", "{src}/setup.EXE"},
       "\"setup.EXE\" is a .exe driver package — extract the archive first, then import the "
       "extracted folder or files"},
      {{"{src}/pack.cab"},
       "\"pack.cab\" is a .cab driver package — extract the archive first, then import the "
       "extracted folder or files"},
      {{"{src}/a.sys"}, kFilesWithoutInf},
      {{"{src}/Storage", "{src}/readme.txt"}, kFilesWithoutInf},
      {{"{src}/x/Drivers", "{src}/y/drivers/"}, "\"drivers\" was selected more than once"},
      {{"{lib}"}, "cannot import \"{lib}\" because it is already inside the PEDrivers folder"},
      {{"{LIB}/old.inf"},
       "cannot import \"{LIB}/old.inf\" because it is already inside the PEDrivers folder"},
      {{"{src}/linkdir"}, "selected driver path \"{src}/linkdir\" is a symbolic link"},
      {{"{src}/a.inf", "{src}/Linked"},
       "driver folder \"{src}/Linked/deep\" contains a symbolic link (\"link\")"},
      {{"{src}/fifo"}, "selected driver path \"{src}/fifo\" is not a file or folder"},
      {{"/"}, "selected driver path \"/\" does not have a valid file or folder name"},
      {{"{src}/Existing"},
       "\"Existing\" already exists in the imported WinPE drivers — remove the existing folder "
       "first, then import again"},
      {{"{src}/a.inf", "{src}/old.inf"},
       "\"old.inf\" already exists in the imported WinPE drivers — remove the existing file "
       "first, then import again"},
      {{"{src}/case/existing"},
       "\"existing\" already exists in the imported WinPE drivers — remove the existing folder "
       "first, then import again"},
  };
  std::string src = src_.path().string();
  std::string lib = Library().string();
  // upperLib spells the library folder in capitals. The {LIB} case expects a path inside the
  // library to be refused even when its case differs.
  std::string upperLib = Replace(lib, "PEDrivers", "PEDRIVERS");
  auto expand = [&](std::string text) {
    return Replace(Replace(Replace(text, "{src}", src), "{lib}", lib), "{LIB}", upperLib);
  };
  auto before = SnapshotTree(home_.home());
  auto sourcesBefore = SnapshotTree(src_.path());
  // The data home is compared after every case, and the source tree after all of them, since
  // imports must only read sources.
  for (const Case& c : cases) {
    SCOPED_TRACE(expand(c.error));
    std::vector<std::string> paths;
    for (const std::string& path : c.paths) paths.push_back(expand(path));
    Status imported = ImportPEDrivers(app_, paths);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message(), expand(c.error));
    EXPECT_EQ(SnapshotTree(home_.home()), before);
  }
  EXPECT_EQ(SnapshotTree(src_.path()), sourcesBefore);

  // A path with an embedded NUL byte must fail at resolution. Only the message prefix is fixed by
  // the test.
  Status nul = ImportPEDrivers(app_, {src + "/a.inf" + std::string(1, '\0') + "/x.inf"});
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().message().starts_with("failed to resolve the selected driver path "));

  Status missing = ImportPEDrivers(app_, {src + "/nothing-here"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("failed to read the selected driver path \"" +
                                                    src + "/nothing-here\": "));
}

TEST_F(LibraryPEDriversImportTest, ARefusalDoesNotCreateTheLibrary) {
  auto before = SnapshotTree(home_.home());
  ASSERT_FALSE(ImportPEDrivers(app_, {Src("NoInf").string()}));
  EXPECT_EQ(SnapshotTree(home_.home()), before);
  EXPECT_FALSE(fs::exists(Library()));
}

TEST_F(LibraryPEDriversImportTest, ImportsFoldersAndFilesByteForByte) {
  // The spaces around the first path are trimmed. GetPEDriverTree must then list a folder first
  // and the three files by name regardless of case, so B.INF comes after a.sys.
  ASSERT_TRUE(ImportPEDrivers(app_, {" " + Src("Storage").string() + " ", Src("a.inf").string(),
                                     Src("a.sys").string(), Src("B.INF").string()}));
  auto library = SnapshotTree(Library());
  auto storage = SnapshotTree(Src("Storage"));
  for (const auto& [relative, description] : storage) {
    EXPECT_EQ(library["Storage/" + relative], description) << relative;
  }
  EXPECT_EQ(library.size(), storage.size() + 4);  // Storage itself and three files
  Result<std::vector<PEDriverNode>> tree = GetPEDriverTree(app_);
  ASSERT_TRUE(tree);
  std::vector<std::string> top;
  for (const PEDriverNode& node : *tree) top.push_back(node.relativePath);
  EXPECT_EQ(top, (std::vector<std::string>{"Storage", "a.inf", "a.sys", "B.INF"}));
  // After a successful import, no pedrivers-import- staging folder may remain beside the library.
  for (const auto& entry : fs::directory_iterator(home_.root())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("pedrivers-import-"));
  }

  Status again = ImportPEDrivers(app_, {Src("Storage").string()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "\"Storage\" already exists in the imported WinPE drivers — remove the existing "
            "folder first, then import again");
}

TEST_F(LibraryPEDriversImportTest, AMoveThatFailsHalfWayLeavesTheLibraryAsBefore) {
  FillLibrary();
  struct Case {
    const char* what;
    bool libraryExists;
    // Breaks the move of item `index`; returns what it added to the library on purpose.
    std::function<void(const fs::path& library, size_t index, const plannedPEDriverImport& item)>
        breakMove;
    std::string error;
  };
  std::vector<Case> cases = {
      {"an entry appears in the library", true,
       [](const fs::path& library, size_t index, const plannedPEDriverImport& item) {
         // Item 2 is a.sys, so Storage and a.inf have already been moved when its rename meets the
         // planted entry. Both must be taken back.
         if (index == 2) WriteText(library / item.destinationName, "appeared");
       },
       "failed to move \"a.sys\" into the WinPE drivers folder: rename "},
      {"the staged item vanishes", false,
       [this](const fs::path&, size_t index, const plannedPEDriverImport& item) {
         if (index != 2) return;
         // The staging folder's full name is unknown to the test, so it is found by its prefix.
         for (const auto& entry : fs::directory_iterator(home_.root())) {
           if (entry.path().filename().string().starts_with("pedrivers-import-")) {
             fs::remove_all(entry.path() / item.destinationName);
           }
         }
       },
       "failed to move \"a.sys\" into the WinPE drivers folder: rename "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.libraryExists) fs::remove_all(Library());
    auto before = SnapshotTree(home_.home());
    Status imported = importPEDrivers(
        app_, {Src("Storage").string(), Src("a.inf").string(), Src("a.sys").string()},
        [&](size_t index, const plannedPEDriverImport& item) {
          c.breakMove(Library(), index, item);
        });
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().message().starts_with(c.error)) << imported.error().message();
    auto after = SnapshotTree(home_.home());
    if (c.libraryExists) {
      // The planted file is the only difference allowed. Every item the import moved must be gone
      // again.
      after.erase("Brevault/PEDrivers/a.sys");  // the entry the test itself made
    }
    EXPECT_EQ(after, before);
  }
}

TEST_F(LibraryPEDriversImportTest, ChangesAreRefusedWhileAFlashHoldsTheLock) {
  FillLibrary();
  // flashMu stays held until the end of this scope, so every change below runs as if a USB flash
  // were under way.
  LockHolder flash(app_.flashMu);
  auto before = SnapshotTree(home_.home());
  for (const std::function<Status()>& change : std::vector<std::function<Status()>>{
           [&] { return ImportPEDrivers(app_, {Src("Storage").string()}); },
           [&] { return ImportPEDrivers(app_, {}); },
           [&] { return DeletePEDriver(app_, "old.inf"); },
       }) {
    Status changed = change();
    ASSERT_FALSE(changed);
    EXPECT_TRUE(changed.error().Is(ErrPEDriversBusy));
    EXPECT_EQ(changed.error().message(),
              "WinPE drivers cannot be changed while a USB flash is in progress");
  }
  EXPECT_EQ(SnapshotTree(home_.home()), before);
  // Listing stays allowed during a flash. The try_lock shows the refused changes left peDriversMu
  // unlocked.
  EXPECT_TRUE(GetPEDriverTree(app_));
  EXPECT_TRUE(app_.library.peDriversMu.try_lock());
  app_.library.peDriversMu.unlock();
}

// A second change while an import runs is told that a driver change runs, not a flash.
TEST_F(LibraryPEDriversImportTest, AChangeDuringAnImportIsToldAboutTheImport) {
  FillLibrary();
  std::vector<Status> during;
  // The hook runs part-way through the first import. The thread is joined inside it, so both
  // competing calls run and return while that import is still in progress.
  Status first = importPEDrivers(app_, {Src("Storage").string()}, [&](size_t, const auto&) {
    std::thread([&] {
      during.push_back(ImportPEDrivers(app_, {Src("Storage").string()}));
      during.push_back(DeletePEDriver(app_, "old.inf"));
    }).join();
  });
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_EQ(during.size(), 2u);
  for (const Status& refused : during) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "WinPE drivers cannot be changed while another WinPE driver import or deletion is "
              "in progress");
  }
  // old.inf surviving shows the refused delete removed nothing.
  EXPECT_TRUE(fs::exists(Library() / "old.inf"));
}

// The limits count every entry, at every level, across the whole selection.
TEST_F(LibraryPEDriversImportTest, EntryLimitsOfImportAndListing) {
  // Big holds d.inf plus 100,000 files, 100,001 entries in all, which the plan refuses. Removing
  // f0 leaves 100,000, which it accepts, and adding x/Drivers pushes the total over again.
  fs::path big = Src("Big");
  WriteText(big / "d.inf", "d");
  for (int i = 0; i < 100000; ++i) WriteText(big / ("f" + std::to_string(i)), "");
  fs::path library = Library();
  auto tooMany = planPEDriverImport(library, {big.string()});
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(), "the selected driver folders contain too many entries");

  fs::remove(big / "f0");
  EXPECT_TRUE(planPEDriverImport(library, {big.string()}));
  auto shared = planPEDriverImport(library, {big.string(), Src("x/Drivers").string()});
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error().message(), "the selected driver folders contain too many entries");

  // In the library the folder itself counts too: 100,001 entries.
  fs::create_directories(library);
  fs::rename(big, library / "Big");
  // Inside the library, Big adds one more entry, giving 100,001, which fails. After f1 goes, Big's
  // children are d.inf plus 99,998 files, so 99,999.
  auto listing = GetPEDriverTree(app_);
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().message(), "the WinPE drivers folder contains too many entries");
  fs::remove(library / "Big" / "f1");
  auto listed = GetPEDriverTree(app_);
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ((*listed)[0].children.size(), 99999u);
}

}  // namespace
}  // namespace brevault
