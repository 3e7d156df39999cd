// The naming rules of the script library: script names, script folders, asset locations and ids.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

inline constexpr size_t kMaxScriptNameLength = 200;

// The trimmed name, or "script name cannot be empty", "script name cannot be longer than 200
// characters", "script name can only contain letters, numbers, and spaces".
Result<std::string> validateScriptName(std::string_view name);

// "custom/" + name.
std::string scriptCustomFolderRelativePath(std::string_view name);

// The folder of script `name` inside `customFolder`. The name must pass the name rule and carry
// no surrounding white space ("invalid script name %q: %w").
Result<std::filesystem::path> scriptCustomFolderPath(const std::filesystem::path& customFolder,
                                                     std::string_view name);

// The cleaned location ("custom/<scriptName>/...", forward slashes) of an asset of `scriptName`,
// or "asset location is required", "asset location %q is outside the custom software folder",
// "asset location %q is outside the %q folder".
Result<std::string> validateScriptAssetLocation(std::string_view scriptName,
                                                std::string_view location);

// "script-" + 32 lower-case hex digits from the system's random source.
Result<std::string> generateScriptID();

}  // namespace brevault
