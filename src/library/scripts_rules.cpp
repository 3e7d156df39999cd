/*
 * Holds the rules that turn user input into library names and paths. A script name is trimmed and
 * limited to ASCII letters, digits and spaces, its folder is that name below the custom folder,
 * and an asset location must clean to a path below that folder. Both saving and reading the
 * library file rely on these rules.
 */
#include "library/scripts_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/crypto.h"
#include "common/path_rules.h"
#include "common/text.h"

namespace brevault {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

Error SurroundingSpaceError() { return Error("name must not have leading or trailing whitespace"); }

}  // namespace

Result<std::string> validateScriptName(std::string_view name) {
  // Length and characters are tested on the trimmed text, so "  My Tools  " passes as "My Tools"
  // while the inner space stays.
  std::string_view trimmed = TrimSpace(name);
  if (trimmed.empty()) return Fail("script name cannot be empty");
  if (trimmed.size() > kMaxScriptNameLength) {
    return Fail(
        fmt::format("script name cannot be longer than {} characters", kMaxScriptNameLength));
  }
  if (!std::all_of(trimmed.begin(), trimmed.end(), IsNameCharacter)) {
    return Fail("script name can only contain letters, numbers, and spaces");
  }
  return std::string(trimmed);
}

std::string scriptCustomFolderRelativePath(std::string_view name) {
  return "custom/" + std::string(name);
}

Result<std::filesystem::path> scriptCustomFolderPath(const std::filesystem::path& customFolder,
                                                     std::string_view name) {
  std::string context = fmt::format("invalid script name {}", Quote(name));
  Result<std::string> valid = validateScriptName(name);
  if (!valid) return Fail(context, valid.error());
  // A name that only passes after trimming is refused here, so the folder name equals the stored
  // name byte for byte.
  if (*valid != name) return Fail(context, SurroundingSpaceError());

  std::filesystem::path folder = customFolder / std::string(name);
  if (!EntryInsideBase(name)) {
    return Fail(fmt::format("script folder {} is outside the custom scripts directory",
                            Quote(folder.string())));
  }
  return folder;
}

Result<std::string> validateScriptAssetLocation(std::string_view scriptName,
                                                std::string_view location) {
  std::string trimmed(TrimSpace(location));
  if (trimmed.empty()) return Fail("asset location is required");
  std::string windowsForm = trimmed;
  // Both separators reach EntryInsideBase in one form, so "custom/Tools/a.exe" and
  // "custom\Tools\a.exe" clean alike.
  std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
  std::optional<std::string> inside = EntryInsideBase(windowsForm);
  if (!inside) {
    return Fail(
        fmt::format("asset location {} is outside the custom software folder", Quote(trimmed)));
  }
  const std::string& clean = *inside;
  // The trailing "/" requires something below the script folder and stops a longer name from
  // sharing the prefix: for "Tools", "custom/Tools2/a.exe" does not start with "custom/Tools/".
  // The comparison is case-sensitive.
  std::string prefix = scriptCustomFolderRelativePath(scriptName) + "/";
  if (!clean.starts_with(prefix)) {
    return Fail(fmt::format("asset location {} is outside the {} folder", Quote(trimmed),
                            Quote("custom\\" + std::string(scriptName))));
  }
  return clean;
}

Result<std::string> generateScriptID() { return "script-" + RandomHexToken(16); }

}  // namespace brevault
