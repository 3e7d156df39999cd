// The copy of a template onto the USB data partition, used by the flash.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault {

// Reads the template at `source` and writes its canonical form to `destination` (0644): unknown
// keys dropped, a missing "autoDownloadDrivers" written as true, key order and indentation
// normalised. Errors: "failed to read deployment template: %w", "failed to parse deployment
// template: %w", "failed to write deployment template: %w".
// The text that copy writes: the template at `source` in its canonical form.
Result<std::string> templateMediaForm(const std::filesystem::path& source);

Status copyTemplateToMedia(const std::filesystem::path& source,
                           const std::filesystem::path& destination);

}  // namespace brevault
