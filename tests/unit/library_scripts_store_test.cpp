/*
 * Tests of the scripts.json reader and writer and of the name lookup, without an App. The reader
 * turns a missing file or missing scripts value into an empty library and matches keys without
 * regard to case. It checks every stored name and reports parse errors in its own words. The
 * writer produces a fixed indented layout through a temporary file that is gone after both success
 * and failure. The fixture rewrites one scripts.json in a temporary folder for each case.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "library/scripts.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::TempDir;

class ScriptsStoreTest : public ::testing::Test {
 protected:
  // Overwrites the same file on every call, so a looped case reads only its own text.
  std::filesystem::path Write(const std::string& text) {
    EXPECT_TRUE(platform::WriteFile(path_, text));
    return path_;
  }
  TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "scripts.json";
};

TEST_F(ScriptsStoreTest, MissingFileOrScriptsValueIsAnEmptyLibrary) {
  for (const char* text : {"", "{}", "{\"scripts\": null}", "null", "{\"other\": 1}"}) {
    SCOPED_TRACE(text);
    // The first entry writes nothing, so the reader sees no file at all; each later entry
    // overwrites the file.
    if (*text) Write(text);
    Result<std::vector<Script>> scripts = readScriptsFile(path_);
    ASSERT_TRUE(scripts) << scripts.error().message();
    EXPECT_TRUE(scripts->empty());
  }
}

// The unknown key is skipped, and keys match without regard to case both for scripts and for their
// assets.
TEST_F(ScriptsStoreTest, ReadsKeysWithoutRegardToCase) {
  Write(R"({"SCRIPTS": [{"ID": "script-1", "Name": "Tool", "AutoSoftwareInstall": true,
            "unknown": [1], "Assets": [{"FILENAME": "a.exe", "location": "custom/Tool/a.exe"}]}]})");
  Result<std::vector<Script>> scripts = readScriptsFile(path_);
  ASSERT_TRUE(scripts) << scripts.error().message();
  ASSERT_EQ(scripts->size(), 1u);
  const Script& script = scripts->front();
  EXPECT_EQ(script.id, "script-1");
  EXPECT_EQ(script.name, "Tool");
  EXPECT_TRUE(script.autoSoftwareInstall);
  ASSERT_EQ(script.assets.size(), 1u);
  EXPECT_EQ(script.assets[0].fileName, "a.exe");
  EXPECT_EQ(script.assets[0].location, "custom/Tool/a.exe");
}

// Stored names are checked untrimmed against the name rule, and the error gives the zero-based
// index of the entry; a missing name reads as empty and is refused.
TEST_F(ScriptsStoreTest, RefusesBadFilesAndStoredNames) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"scripts": [{"name": "Good"}, {"name": " My Script "}]})",
       "invalid script name at index 1: name must not have leading or trailing whitespace"},
      {R"({"scripts": [{"name": "Tool-1"}]})",
       "invalid script name at index 0: script name can only contain letters, numbers, and "
       "spaces"},
      {R"({"scripts": [{"id": "x"}]})",
       "invalid script name at index 0: script name cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    Result<std::vector<Script>> scripts = readScriptsFile(path_);
    ASSERT_FALSE(scripts);
    EXPECT_EQ(scripts.error().message(), c.error);
  }
  // The reader's own words, never the JSON library's tags.
  const Case malformed[] = {
      {"[1, 2]", "failed to parse scripts file: expected a JSON object, found array"},
      {R"({"scripts": {"name": "x"}})", "failed to parse scripts file: \"scripts\" is not a list"},
      {R"({"scripts": [{"name": 5}]})", "failed to parse scripts file: \"name\" is not a string"},
      {R"({"scripts": [{"name": "a", "assets": [{"location": true}]}]})",
       "failed to parse scripts file: \"location\" is not a string"},
  };
  // Wrong JSON types are reported with the name of the offending key under the reader's prefix.
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.text);
    Write(c.text);
    Result<std::vector<Script>> scripts = readScriptsFile(path_);
    ASSERT_FALSE(scripts);
    EXPECT_EQ(scripts.error().message(), c.error);
  }
  // Truncated JSON still gets the reader's prefix, and the JSON library's exception tag must not
  // leak into the message.
  Write("{");
  Result<std::vector<Script>> truncated = readScriptsFile(path_);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().message().starts_with("failed to parse scripts file: "));
  EXPECT_EQ(truncated.error().message().find("[json.exception"), std::string::npos)
      << truncated.error().message();
}

// The layout has a two-space indent and the key order id, name, autoSoftwareInstall,
// scriptContent, assets; the automatic script with empty code has no scriptContent key. Afterwards
// no temporary file may remain, the owner must be able to write, and the file must read back with
// the code intact.
TEST_F(ScriptsStoreTest, WritesTheLibraryFormatAtomically) {
  Script automatic{"script-a", "Auto", true, "", {}};
  Script code{"script-b", "Code", false, "Write-Host hi", {{"a.txt", "custom/Code/a.txt"}}};
  ASSERT_TRUE(writeScriptsFileAtomic(path_, {automatic, code}));
  Result<std::string> text = platform::ReadFile(path_);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "scripts": [
    {
      "id": "script-a",
      "name": "Auto",
      "autoSoftwareInstall": true,
      "assets": []
    },
    {
      "id": "script-b",
      "name": "Code",
      "autoSoftwareInstall": false,
      "scriptContent": "Write-Host hi",
      "assets": [
        {
          "fileName": "a.txt",
          "location": "custom/Code/a.txt"
        }
      ]
    }
  ]
})");
  EXPECT_THAT(testing::TemporaryFilesOf(dir_.path() / "scripts.json"), ::testing::IsEmpty());
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::owner_write);

  Result<std::vector<Script>> back = readScriptsFile(path_);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].scriptContent, "Write-Host hi");
}

// Renaming onto a folder that holds an entry fails, so the error carries the replace prefix, the
// temporary file is removed and the folder is untouched.
TEST_F(ScriptsStoreTest, FailedReplacementKeepsTheOldLibraryAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(writeScriptsFileAtomic(path_, {{"script-a", "Old", false, "x", {}}}));
  std::filesystem::path blocked = dir_.path() / "blocked.json";
  std::filesystem::create_directories(blocked / "inside");  // rename over a full folder fails
  Status written = writeScriptsFileAtomic(blocked, {{"script-b", "New", false, "y", {}}});
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message().starts_with("failed to replace scripts file: "))
      << written.error().message();
  EXPECT_THAT(testing::TemporaryFilesOf(blocked), ::testing::IsEmpty());
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
}

// The lookup returns the index of a match that ignores letter case, and returns an empty value
// when none is found; trailing spaces are not trimmed, so "Tool " finds nothing.
TEST(ScriptsModel, FindsByNameWithoutRegardToCase) {
  std::vector<Script> scripts = {{"1", "Tool", false, "x", {}},
                                 {"2", "Office Setup", false, "y", {}}};
  EXPECT_EQ(findScriptByName(scripts, "office SETUP"), 1u);
  EXPECT_EQ(findScriptByName(scripts, "TOOL"), 0u);
  EXPECT_FALSE(findScriptByName(scripts, "Tool "));
}

}  // namespace
}  // namespace brevault
