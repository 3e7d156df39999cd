// Reading a flashed stick back and comparing every file with its source by SHA-256.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/error.h"
#include "usb/source_digests.h"
#include "usb/verify_plan.h"
#include "usb/verify_result.h"

namespace brevault::usb {

// Told the bytes read from the stick so far and the bytes it will read in all.
using VerifyBytesSink = std::function<void(int64_t readBytes, int64_t totalBytes)>;

// Compares the partitions mounted at `boot` and `data` with `plan`: a planned file that is not
// there is missing, one whose digest differs from its source's is different, and a file the plan
// does not know (outside its foreign folders) is extra; a folder the flash creates that is not
// there is missing. Every planned file is read from the stick; a source the last flash copied and
// that is unchanged since is taken from `kept` (may be null), any other is read beside the stick.
// A failure to read either side ends the comparison: "failed to read <path> back from the stick:
// %w", "failed to read the local source of <path>: %w".
Result<VerifyResult> compareMedia(const VerifyPlan& plan, const std::filesystem::path& boot,
                                  const std::filesystem::path& data, const VerifyBytesSink& onBytes,
                                  const SourceDigests* kept);

}  // namespace brevault::usb
