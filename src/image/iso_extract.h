// Unpacking the imported ISO with the carried 7-Zip, keeping only what the rest of the system
// needs (install.wim, boot.wim, boot, efi, bootmgr) and preparing the boot image.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

// Answer of GetExtractIsoStatus: {"inProgress", "percent"}.
struct ExtractIsoStatus {
  bool inProgress = false;
  int64_t percent = 0;
};
void to_json(Json& json, const ExtractIsoStatus& status);

// Extracts the imported ISO `fileName`, a plain file name inside the iso folder; anything else is
// refused before any step. Emits "extract-iso:progress" as 7-Zip's percentage grows and
// "extract-iso:finished" on every way out once started. On success the ISO is gone.
// A cancel (CancelExtractIso) is honoured while 7-Zip unpacks: its folder is removed and the ISO
// stays imported, as before the extraction. Once the unpacked files start moving into place the
// extraction runs to its end.
Status ExtractIso(App& app, const std::string& fileName);
ExtractIsoStatus GetExtractIsoStatus(App& app);

// What a cancelled extraction answers ("ISO extraction was cancelled").
extern const Error ErrIsoExtractionCancelled;
// Asks the running extraction to stop; false when none runs or it is past unpacking.
bool CancelExtractIso(App& app);

// The percentage at the start of one 7-Zip progress token (`^\s*(\d{1,3})\s*%`), or nullopt.
std::optional<int> ParseSevenZipPercent(std::string_view token);

// Removes what an earlier extraction and edition selection left in the workspace (install.wim,
// install_full.wim, install.wim.tmp, boot.wim, boot, efi, bootmgr) and forgets the selected
// edition, so that the files kept next all come from one extraction.
// "failed to clear the previous extraction: %w".
Status ClearPreviousExtraction(App& app, const std::filesystem::path& isoDir);

// Runs 7-Zip ("x", "-o<tempDir>", "-bsp1", isoPath), reading its progress as it prints it and
// handing each percentage that is greater than every one before to `onPercent`. A stop request
// kills it.
Status RunSevenZipExtraction(const std::filesystem::path& sevenZip,
                             const std::filesystem::path& tempDir,
                             const std::filesystem::path& isoPath,
                             const std::function<void(int percent)>& onPercent,
                             std::stop_token stop = {});

// Moves the kept files from the extraction folder into the workspace. A missing source is
// skipped; a leftover destination from an earlier failed extraction is replaced.
Status KeepExtractedFiles(const std::filesystem::path& tempDir,
                          const std::filesystem::path& isoDir);

}  // namespace brevault
