/*
 * Table-driven checks of the pure script rules: name validation and trimming, the folder path
 * built from a name, the asset-location rule that keeps each asset inside its own script's custom
 * folder, and the shape of generated script IDs. Each table row pairs an input with either the
 * value stored on success or the exact error message on refusal. One loop per test runs every row
 * under SCOPED_TRACE, so a failure names the input that caused it. None of these tests touch a
 * data home.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "library/scripts_rules.h"

namespace brevault {
namespace {

// One row of the name table; an empty error means the input must be accepted and stored as the
// trimmed value.
struct NameCase {
  std::string input;
  std::string stored;  // empty when refused
  std::string error;
};

// Trimming happens before the rules, so " My Script " is stored as "My Script", and a blank input
// trims to empty and gets the empty-name message rather than the character message. The length
// limit sits at exactly 200 characters, checked with a run of 'a'. A UTF-8 accented letter is
// refused, so "letters" here is narrower than every Unicode letter.
TEST(ScriptNameRule, AcceptsTrimsAndRefuses) {
  const NameCase cases[] = {
      {" My Script ", "My Script", ""},
      {"\tTool 2\n", "Tool 2", ""},
      {std::string(200, 'a'), std::string(200, 'a'), ""},
      {std::string(201, 'a'), "", "script name cannot be longer than 200 characters"},
      {"   ", "", "script name cannot be empty"},
      {"", "", "script name cannot be empty"},
      {"Tool-1", "", "script name can only contain letters, numbers, and spaces"},
      {"a/b", "", "script name can only contain letters, numbers, and spaces"},
      {"..", "", "script name can only contain letters, numbers, and spaces"},
      {"Caf\xc3\xa9", "", "script name can only contain letters, numbers, and spaces"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input);
    Result<std::string> result = validateScriptName(c.input);
    // An empty expected error selects the accept branch; ASSERT ends the row before a failed
    // result is dereferenced, and the streamed message shows why it was refused.
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.stored);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// scriptCustomFolderPath does not trim: a leading space is refused, quoting the untrimmed name
// with its own whitespace reason, while other refusals wrap the validateScriptName message, as
// ".." shows.
TEST(ScriptFolderPath, NeedsAValidUntrimmedName) {
  std::filesystem::path custom = "/data/Softwares/custom";
  Result<std::filesystem::path> folder = scriptCustomFolderPath(custom, "Office Setup");
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, custom / "Office Setup");

  Result<std::filesystem::path> spaced = scriptCustomFolderPath(custom, " Tool");
  ASSERT_FALSE(spaced);
  EXPECT_EQ(spaced.error().message(),
            "invalid script name \" Tool\": name must not have leading or trailing whitespace");
  Result<std::filesystem::path> bad = scriptCustomFolderPath(custom, "..");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "invalid script name \"..\": script name can only contain letters, numbers, and "
            "spaces");
  // The relative form joins with a forward slash, the same separator the stored asset locations
  // use.
  EXPECT_EQ(scriptCustomFolderRelativePath("Tool"), "custom/Tool");
}

struct LocationCase {
  std::string location;
  std::string stored;  // empty when refused
  std::string error;
};

// Accepted locations come back normalised: backslashes become slashes, surrounding whitespace is
// trimmed, and "." segments, doubled separators and resolved ".." segments disappear. Refusals use
// one of two messages. A location that leaves the Softwares folder, or is absolute, a drive, a UNC
// share or a device name such as nul, gets outsideCustom. One that stays inside but is not
// strictly within "custom/Tool" gets outsideTool. The comparison respects letter case, "Tools" is
// not "Tool", and the folder itself is refused.
TEST(ScriptAssetLocationRule, KeepsAssetsInsideTheScriptFolder) {
  const std::string outsideCustom = " is outside the custom software folder";
  // The folder in the message is written with a backslash and then quoted, so the backslash
  // appears doubled in the message text.
  const std::string outsideTool = " is outside the \"custom\\\\Tool\" folder";
  const LocationCase cases[] = {
      {"custom/Tool/setup.exe", "custom/Tool/setup.exe", ""},
      {"custom\\Tool\\config\\setup.xml", "custom/Tool/config/setup.xml", ""},
      {"  custom/Tool/a.exe  ", "custom/Tool/a.exe", ""},
      {"custom/Tool/sub/../a.exe", "custom/Tool/a.exe", ""},
      {"custom//Tool/./b.txt", "custom/Tool/b.txt", ""},
      {"", "", "asset location is required"},
      {" \t", "", "asset location is required"},
      // Climbing out of the "Softwares" folder, absolute paths, drives and devices.
      {"../x", "", "asset location \"../x\"" + outsideCustom},
      {"custom/Tool/../../../x", "", "asset location \"custom/Tool/../../../x\"" + outsideCustom},
      {"C:/x", "", "asset location \"C:/x\"" + outsideCustom},
      {"/etc/passwd", "", "asset location \"/etc/passwd\"" + outsideCustom},
      {"\\\\server\\share\\x", "",
       "asset location \"\\\\\\\\server\\\\share\\\\x\"" + outsideCustom},
      {"custom/Tool/nul.txt", "", "asset location \"custom/Tool/nul.txt\"" + outsideCustom},
      // Another script's folder, the folder itself, other letter case.
      {"custom/Other/a.exe", "", "asset location \"custom/Other/a.exe\"" + outsideTool},
      {"custom/Tool/../Other/a.exe", "",
       "asset location \"custom/Tool/../Other/a.exe\"" + outsideTool},
      {"custom/Tools/a.exe", "", "asset location \"custom/Tools/a.exe\"" + outsideTool},
      {"custom/tool/a.exe", "", "asset location \"custom/tool/a.exe\"" + outsideTool},
      {"custom/Tool", "", "asset location \"custom/Tool\"" + outsideTool},
      {"custom/Tool/sub/..", "", "asset location \"custom/Tool/sub/..\"" + outsideTool},
      {"a.exe", "", "asset location \"a.exe\"" + outsideTool},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.location);
    // Every row validates against the script named "Tool"; a bare "a.exe" stays inside the
    // Softwares folder, so it gets the Tool message, not the custom one.
    Result<std::string> result = validateScriptAssetLocation("Tool", c.location);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, c.stored);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

// Each ID must be "script-" followed by 32 lowercase hex digits, and two calls must differ; one
// distinct pair is all the test can check of randomness.
TEST(ScriptID, IsRandomAndWellFormed) {
  Result<std::string> first = generateScriptID();
  Result<std::string> second = generateScriptID();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::regex_match(*first, std::regex("script-[0-9a-f]{32}"))) << *first;
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace brevault
