// Reading and writing scripts.json. The caller holds `scriptsMu`.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "library/scripts_model.h"

namespace brevault {

// Softwares/scripts.json; the "Softwares" folder is created when missing
// ("failed to create software downloads directory: %w").
Result<std::filesystem::path> scriptsFilePath();

// The validated library; a missing file is an empty library. Errors: "failed to read scripts
// file: %w", "failed to parse scripts file: %w", "invalid script name at index %d: %w".
Result<std::vector<Script>> readScriptsFile(const std::filesystem::path& path);

// Replaces the library file atomically and durably (a temporary file, flushed, renamed over).
// Errors: "failed to serialize scripts file: %w", "failed to write scripts file: %w",
// "failed to replace scripts file: %w".
Status writeScriptsFileAtomic(const std::filesystem::path& path,
                              const std::vector<Script>& scripts);

// The index of the script whose name equals `name` without regard to letter case.
std::optional<size_t> findScriptByName(const std::vector<Script>& scripts, std::string_view name);

}  // namespace brevault
