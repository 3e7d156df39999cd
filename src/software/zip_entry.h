// Reading one member of a ZIP archive (an MSIX package is one).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

// The bytes of the member named `entry`; "zip entry %q not found" when the archive has none.
Result<std::string> ReadZipEntry(const std::filesystem::path& archive, std::string_view entry);

}  // namespace brevault
