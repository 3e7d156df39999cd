// Reading one member of a ZIP archive (an MSIX package is one).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brevault {

// Writes the member named `entry` to `target` (created or truncated). "zip entry %q not found"
// when the archive has none; a member that declares more than `maxBytes`, or turns out to hold
// more, is refused before (or while) it is written: "zip entry %q is larger than %d bytes". After a
// failure `target` may hold part of the member.
Status ExtractZipEntry(const std::filesystem::path& archive, std::string_view entry,
                       const std::filesystem::path& target, uint64_t maxBytes);

}  // namespace brevault
