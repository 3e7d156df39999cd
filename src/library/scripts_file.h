// The text form of scripts.json: {"scripts": [...]}, read the same way wherever it is found.
#pragma once

#include <string_view>
#include <vector>

#include "common/error.h"
#include "library/scripts_model.h"

namespace brevault {

// The validated library in `text`; null is an empty library. Errors: "failed to parse scripts
// file: %w", "invalid script name at index %d: %w".
Result<std::vector<Script>> parseScriptsFile(std::string_view text);

}  // namespace brevault
