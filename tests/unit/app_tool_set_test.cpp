/*
 * Tests preparation of the carried tool set. PrepareToolSet reads the embedded tool files,
 * supplied here through SetEmbeddedToolSourceForTesting, builds a manifest with a toolSetId,
 * writes the files plus manifest.json into a folder under the data home's tools/sets, and on later
 * calls reuses a folder that still validates. ValidateToolSetFolder compares a folder with the
 * expected manifest and explains a mismatch; a failing folder is moved aside and rebuilt. The
 * prepared folder is cached, so tests reset the cache or switch the data home to force a fresh
 * check, and each fixture gets its own data home through ScopedDataHome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/app.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "platform/file_system.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

// Six small stand-ins for the carried tools, so each test builds a set in microseconds.
class ToolSetTest : public ::testing::Test {
 protected:
  // The contents live in the fixture so the spans handed out by the source stay valid for the
  // whole test. Each file's bytes are "bytes of " followed by its name.
  void SetUp() override {
    const char* names[] = {"7z.dll",        "7z.exe",          "deployer.exe",
                           "libwim-15.dll", "olvi-worker.exe", "wimlib-imagex.exe"};
    for (const char* name : names) contents_.push_back(std::string("bytes of ") + name);
    // The source returns views into contents_, not copies, so contents_ must outlive every read.
    // The names are listed in the same order as the sorted listing checked below.
    SetEmbeddedToolSourceForTesting([this]() -> Result<std::vector<EmbeddedToolFile>> {
      std::vector<EmbeddedToolFile> files;
      const char* sorted[] = {"7z.dll",        "7z.exe",          "deployer.exe",
                              "libwim-15.dll", "olvi-worker.exe", "wimlib-imagex.exe"};
      for (size_t i = 0; i < 6; ++i) {
        files.push_back(
            {sorted[i], std::span(reinterpret_cast<const unsigned char*>(contents_[i].data()),
                                  contents_[i].size())});
      }
      return files;
    });
  }
  // Clearing the source lets later tests see the built-in embedded files again.
  void TearDown() override { SetEmbeddedToolSourceForTesting(nullptr); }

  // The expected manifest comes from the same source PrepareToolSet reads, so no test hard-codes
  // digests.
  ToolManifest Expected() { return BuildToolManifest(*ReadEmbeddedToolFiles()); }
  fs::path SetsDir() { return home_.root() / "tools" / "sets"; }

  std::vector<std::string> contents_;
  testing::ScopedDataHome home_;
};

// Sorts the names so comparisons do not depend on directory iteration order.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ToolSetTest, FirstStartCreatesSixFilesAndManifestSecondStartWritesNothing) {
  Result<fs::path> folder = PrepareToolSet();
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_EQ(folder->parent_path(), SetsDir());
  EXPECT_EQ(folder->filename().string().size(), 64u);
  EXPECT_EQ(Entries(*folder),
            (std::vector<std::string>{"7z.dll", "7z.exe", "deployer.exe", "libwim-15.dll",
                                      "manifest.json", "olvi-worker.exe", "wimlib-imagex.exe"}));
  // Tools are written with mode 0755; masking with 0777 keeps only the permission bits.
  EXPECT_EQ(platform::Lstat(*folder / "7z.exe")->mode & 0777, 0755u);
  EXPECT_EQ(Entries(SetsDir()).size(), 1u) << "no staging folder left behind";

  // Dated an hour back: a rewrite would date it now.
  const fs::path manifest = *folder / "manifest.json";
  const auto stamp = fs::last_write_time(manifest) - std::chrono::hours(1);
  fs::last_write_time(manifest, stamp);
  Result<fs::path> again = PrepareToolSet();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *folder);
  // The unchanged time shows the second call accepted the existing folder and left manifest.json
  // untouched.
  EXPECT_EQ(fs::last_write_time(manifest), stamp);
}

TEST_F(ToolSetTest, IdDependsOnNameAndContentNotOnReadOrder) {
  std::vector<EmbeddedToolFile> files = *ReadEmbeddedToolFiles();
  std::string id = BuildToolManifest(files).toolSetId;
  // Appending one byte to the first file's content must change the ID.
  std::string changed = contents_[0] + "x";
  files[0].data = std::span(reinterpret_cast<const unsigned char*>(changed.data()), changed.size());
  EXPECT_NE(BuildToolManifest(files).toolSetId, id);
  files = *ReadEmbeddedToolFiles();
  // Changing only the case of one letter in a name also changes the ID.
  files[0].name = "7z.dlL";
  EXPECT_NE(BuildToolManifest(files).toolSetId, id);
}

TEST_F(ToolSetTest, TamperedFolderIsMovedAsideAndRebuilt) {
  fs::path folder = *PrepareToolSet();
  {
    // The file is opened read-write without truncating, so only the first byte changes and the
    // size stays right; the digest check is what fails.
    std::fstream file(folder / "7z.dll", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(0);
    file.put('X');
  }
  EXPECT_EQ(ValidateToolSetFolder(folder, Expected()).error().message(),
            "tool \"7z.dll\" failed SHA-256 validation");
  // Pre-creates a non-empty folder at the aside name (folder name, ".invalid.", process ID), so
  // the rebuild has to cope with a leftover already sitting there.
  fs::create_directories(fs::path(folder.string() + ".invalid." + std::to_string(getpid())) /
                         "old");

  Result<fs::path> rebuilt = PrepareToolSet();
  ASSERT_TRUE(rebuilt) << rebuilt.error().message();
  EXPECT_TRUE(ValidateToolSetFolder(*rebuilt, Expected()));
  // After the rebuild at the same name, sets holds only the original folder; both the aside folder
  // and the leftover are gone.
  EXPECT_EQ(Entries(SetsDir()), std::vector<std::string>{folder.filename()})
      << "aside folder removed";
}

TEST_F(ToolSetTest, ValidationFailures) {
  ToolManifest expected = Expected();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string message;
  };
  // Builds a damage step that writes an edited copy of the expected manifest. edit and expected
  // are captured by value because the step runs after this lambda has returned.
  auto rewriteManifest = [&](std::function<void(ToolManifest&)> edit) {
    return [edit, expected](const fs::path& folder) {
      ToolManifest manifest = expected;
      edit(manifest);
      ASSERT_TRUE(platform::WriteFile(folder / "manifest.json", SerializeToolManifest(manifest)));
    };
  };
  // Each case damages a freshly prepared folder in one way and gives the start of the expected
  // message. The truncated file expects 24 because its content is "bytes of " (9 bytes) plus a
  // 15-byte name. The damaged-manifest case checks only a prefix, since the parser's own text
  // follows it.
  std::vector<Case> cases = {
      {"file replaced by folder",
       [](const fs::path& f) {
         fs::remove(f / "deployer.exe");
         fs::create_directory(f / "deployer.exe");
       },
       "tool \"deployer.exe\" is not a regular file"},
      {"file replaced by link",
       [](const fs::path& f) {
         fs::rename(f / "7z.exe", f / "real");
         fs::create_symlink(f / "real", f / "7z.exe");
       },
       "tool \"7z.exe\" is not a regular file"},
      {"file truncated", [](const fs::path& f) { fs::resize_file(f / "olvi-worker.exe", 3); },
       "tool \"olvi-worker.exe\" has size 3, expected 24"},
      {"entry listed twice", rewriteManifest([](ToolManifest& m) { m.files[1] = m.files[0]; }),
       "tool manifest entry \"7z.dll\" does not match embedded contents"},
      {"stranger entry", rewriteManifest([](ToolManifest& m) { m.files[2].name = "evil.exe"; }),
       "tool manifest entry \"evil.exe\" does not match embedded contents"},
      {"wrong count", rewriteManifest([](ToolManifest& m) { m.files.pop_back(); }),
       "tool manifest contains 5 files, expected 6"},
      {"wrong id", rewriteManifest([](ToolManifest& m) { m.toolSetId = "abc"; }),
       "tool set ID \"abc\" does not match expected \"" + expected.toolSetId + "\""},
      {"damaged manifest",
       [](const fs::path& f) { ASSERT_TRUE(platform::WriteFile(f / "manifest.json", "{")); },
       "invalid tool manifest: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without clearing the cache, PrepareToolSet would return the previous case's folder without
    // looking at the disk.
    ResetToolSetCacheForTesting();
    fs::path folder = *PrepareToolSet();
    c.damage(folder);
    Status valid = ValidateToolSetFolder(folder, expected);
    ASSERT_FALSE(valid);
    EXPECT_TRUE(valid.error().message().starts_with(c.message)) << valid.error().message();
    // The rebuild lands at the same path, which is why validating folder passes afterwards.
    ASSERT_TRUE(PrepareToolSet()) << "a damaged folder is rebuilt";
    EXPECT_TRUE(ValidateToolSetFolder(folder, expected));
  }
}

TEST_F(ToolSetTest, ManifestInOtherOrderWithOtherKeyCasePasses) {
  fs::path folder = *PrepareToolSet();
  ToolManifest expected = Expected();
  Json files = Json::array();
  // Entries are reversed, keys are in other letter cases, and an unknown "extra" key is added;
  // validation still accepts the manifest.
  for (auto it = expected.files.rbegin(); it != expected.files.rend(); ++it) {
    files.push_back({{"NAME", it->name}, {"Size", it->size}, {"sha256", it->sha256}, {"extra", 1}});
  }
  ASSERT_TRUE(platform::WriteFile(
      folder / "manifest.json", WriteJson({{"TOOLSETID", expected.toolSetId}, {"files", files}})));
  EXPECT_TRUE(ValidateToolSetFolder(folder, expected));
}

TEST_F(ToolSetTest, CachedFolderFollowsDataHomeAndPathsJoinNames) {
  // The first call prepares the set and caches its folder; the other path helpers join their names
  // onto that same folder.
  Result<fs::path> sevenZip = SevenZipPath();
  ASSERT_TRUE(sevenZip);
  EXPECT_EQ(sevenZip->filename(), "7z.exe");
  EXPECT_TRUE(fs::exists(*sevenZip));
  EXPECT_EQ(WimlibPath()->filename(), "wimlib-imagex.exe");
  EXPECT_EQ(DeployerPath()->filename(), "deployer.exe");
  EXPECT_EQ(WorkerPath()->filename(), "olvi-worker.exe");

  // Once confirmed, the cached path does not look at the disk again.
  fs::remove_all(sevenZip->parent_path());
  EXPECT_EQ(*SevenZipPath(), *sevenZip);

  // A new data home discards the cached folder, so the path is resolved again under the new home.
  testing::ScopedDataHome other;
  Result<fs::path> moved = SevenZipPath();
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->string().starts_with(other.home().string()));
}

TEST_F(ToolSetTest, PreparationFailsWhenDataHomeCannotBeWritten) {
  testing::TempDir dir;
  ASSERT_TRUE(platform::WriteFile(dir.path() / "file", "x"));
  // Points the data home at a regular file, so creating tools/sets beneath it fails.
  platform::SetDataHomeForTesting((dir.path() / "file").string());
  Result<fs::path> folder = PrepareToolSet();
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message().starts_with("failed to create tool sets directory: "))
      << folder.error().message();
}

TEST_F(ToolSetTest, BusyTableReportsPreparationHoldingTheLock) {
  App app;
  // Holding ToolSetMutex from the test is enough for activeOperationWarning to report preparation
  // as in progress; releasing it clears the warning.
  testing::LockHolder held(ToolSetMutex());
  EXPECT_EQ(activeOperationWarning(&app).title, "Deployment Tools In Progress");
  held.Release();
  EXPECT_TRUE(activeOperationWarning(&app).empty());
}

}  // namespace
}  // namespace brevault
