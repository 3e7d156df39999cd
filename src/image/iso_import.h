// Importing an ISO into the workspace: a plain copy in pieces with percentage events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

// Answer of GetIsoImportStatus: {"inProgress", "fileName", "percent"}.
struct IsoImportStatus {
  bool inProgress = false;
  std::string fileName;
  int64_t percent = 0;
};
void to_json(Json& json, const IsoImportStatus& status);

// Copies the ISO at `sourcePath` into the iso folder under its own name and returns that name.
// Emits "import-iso:progress" whenever the whole-number percentage grows and "import-iso:finished"
// on every way out once the import has started. The copy goes to a temporary name first: an
// earlier imported ISO makes way only once the new one is complete, so a failed or cancelled
// import leaves the workspace as it was.
Result<std::string> ImportIso(App& app, const std::string& sourcePath);
IsoImportStatus GetIsoImportStatus(App& app);

// What a cancelled import answers ("ISO import was cancelled").
extern const Error ErrIsoImportCancelled;
// Asks the running import to stop; false when none runs or its file is already being put in place.
bool CancelImportIso(App& app);

// The copy goes in pieces of 1/128 of the file, at least 32 KiB and at most 8 MiB: every whole
// percentage still gets its event, while a large image takes few, large steps (where the file
// system allows, the kernel copies in place, without the bytes passing through this process).
inline constexpr size_t kMinImportPieceBytes = 32 * 1024;
inline constexpr size_t kMaxImportPieceBytes = 8 * 1024 * 1024;
size_t ImportPieceBytes(uint64_t totalBytes);

// The copy itself, exposed for tests: `onChunk(bytesCopied, totalBytes)` after every piece. A stop
// request ends it between two pieces with ErrIsoImportCancelled. Whatever the failure, `target` is
// removed.
using CopyProgress = std::function<void(uint64_t bytesCopied, uint64_t totalBytes)>;
Status CopyFileInChunks(const std::filesystem::path& source, const std::filesystem::path& target,
                        const CopyProgress& onChunk, std::stop_token stop = {});

}  // namespace brevault
