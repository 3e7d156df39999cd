/*
 * Checks the path and file-name rules used to keep names taken from outside input inside a base
 * folder and valid on Windows. Every check accepts both '/' and '\\' as separators. The checks
 * refuse drive colons, NUL bytes, reserved device names in any component, and ".." steps that
 * climb above the base. Cleaning rewrites a relative path to forward slashes with "." steps and
 * resolvable ".." steps removed.
 */
#include <gtest/gtest.h>

#include "common/path_rules.h"

namespace brevault {
namespace {

// Trailing separators are dropped before the last component is taken, so "dir/sub/" gives "sub". A
// lone separator and empty input give "". ".." is returned as text, not resolved.
TEST(CommonPathRules, BaseNameTakesBothSeparators) {
  struct Case {
    std::string_view path;
    std::string_view base;
  };
  const Case cases[] = {
      {"C:\\Users\\me\\Downloads\\Win11.iso", "Win11.iso"},
      {"/home/me/Win11.iso", "Win11.iso"},
      {"Win11.iso", "Win11.iso"},
      {"dir/sub/", "sub"},
      {"a\\b/c", "c"},
      {"C:\\updates\\kb5034441.msu\\", "kb5034441.msu"},
      {"/", ""},
      {"", ""},
      {"x/..", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BaseName(c.path), c.base);
  }
}

// One input and its expected verdict; four rule tables share this type.
struct RuleCase {
  std::string_view input;
  bool expected;
};

// The stem before the first dot is compared case-insensitively, ignoring trailing spaces. It must
// equal a reserved name in full, so "CONSOLE" and "xcon" pass. COM and LPT only take digits 1 to
// 9.
TEST(CommonPathRules, ReservedDeviceNames) {
  const RuleCase cases[] = {
      {"CON", true},        {"con", true},         {"Prn", true},      {"aux.txt", true},
      {"NUL.tar.gz", true}, {"COM1", true},        {"com9.log", true}, {"LPT3", true},
      {"CON .txt", true},   {"nul ", true},        {"CONIN$", true},   {"conout$.x", true},
      {"COM0", false},      {"COM10", false},      {"LPT", false},     {"CONSOLE", false},
      {"xcon", false},      {"con_backup", false}, {"", false},        {"AUXILIARY.txt", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsReservedDeviceName(c.input), c.expected) << c.input;
}

// A plain local name is a single component. It has no separator, colon or NUL byte, is not "." or
// "..", and is not a reserved device name. Dots elsewhere in the name are allowed.
TEST(CommonPathRules, PlainLocalNames) {
  const RuleCase cases[] = {
      {"Windows 11 Pro", true},
      {"template.json", true},
      {"..hidden", true},
      {"a..b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a\\b", false},
      {"C:x", false},
      {"file:stream", false},
      {std::string_view("a\0b", 3), false},
      {"nul.json", false},
      {"LPT1", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsPlainLocalName(c.input), c.expected) << c.input;
}

// File names refuse control characters, the characters : ? * < > " |, reserved device names and
// "..". Non-ASCII UTF-8 bytes are allowed.
TEST(CommonPathRules, WindowsFileNames) {
  const RuleCase cases[] = {
      {"VSCodeSetup-x64-1.90.0.exe", true},
      {"b c (1).msi", true},
      {"caf\xc3\xa9.exe", true},
      {"CON.exe", false},
      {"a:b.exe", false},
      {std::string_view("a\0b", 3), false},
      {"set\nup.exe", false},
      {"tab\t.exe", false},
      {"what?.exe", false},
      {"a*b", false},
      {"a<b>", false},
      {"\"q\"", false},
      {"a|b", false},
      {"..", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsWindowsFileName(c.input), c.expected) << c.input;
}

// ".." is allowed only while the running depth stays at zero or above, so "a/b/../../c" passes and
// "a/../../x" fails. Rooted, UNC and drive-qualified forms are refused, and so is a reserved name
// in any component.
TEST(CommonPathRules, LocalRelativePaths) {
  const RuleCase cases[] = {
      {"Storage", true},
      {"Storage/Vendor", true},
      {"Storage\\Vendor\\x.inf", true},
      {"a/../b", true},
      {"a/b/../../c", true},
      {"a//b/", true},
      {".", true},  // the base itself: callers that need an entry check CleanRelativePath
      {"a/..", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..\\..", false},
      {"/etc/passwd", false},
      {"\\Windows", false},
      {"\\\\server\\share", false},
      {"C:\\Windows", false},
      {"C:relative", false},
      {"custom/con/file.txt", false},
      {"custom/Script/aux.ps1", false},
      {std::string_view("a\0/b", 4), false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsLocalRelativePath(c.input), c.expected) << c.input;
}

// Empty and "." components are dropped, and each ".." cancels the component before it. A ".." with
// nothing to cancel is kept, so "a/../../b" becomes "../b". An empty result prints as ".".
TEST(CommonPathRules, CleanRelativePath) {
  struct Case {
    std::string_view input;
    std::string_view clean;
  };
  const Case cases[] = {
      {"", "."},
      {".", "."},
      {"a/..", "."},
      {"custom\\My Script\\.\\setup.exe", "custom/My Script/setup.exe"},
      {"custom//x/../y/", "custom/y"},
      {"../a", "../a"},
      {"a/../../b", "../b"},
      {"../../a/..", "../.."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanRelativePath(c.input), c.clean) << c.input;
}

}  // namespace
}  // namespace brevault

namespace brevault {
namespace {

// EntryInsideBase returns the cleaned path only when it names something strictly below the base.
// For example, "./a//b/" becomes "a/b". The base itself, escapes, rooted or drive paths, reserved
// names and empty input give nullopt.
TEST(CommonPathRules, EntryInsideBaseNamesOnlyEntriesBelowTheBase) {
  struct Case {
    const char* path;
    std::optional<std::string> inside;
  };
  const Case cases[] = {
      {"a", "a"},
      {"a\\b", "a/b"},
      {"./a//b/", "a/b"},
      {"a/../b", "b"},
      {".", std::nullopt},
      {"a/..", std::nullopt},
      {"../a", std::nullopt},
      {"a/../../b", std::nullopt},
      {"/a", std::nullopt},
      {"C:a", std::nullopt},
      {"a/NUL.txt", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EntryInsideBase(c.path), c.inside) << c.path;
  }
}

}  // namespace
}  // namespace brevault
