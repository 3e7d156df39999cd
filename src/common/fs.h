// File and folder operations with the system's conventions: folders 0755, data files 0644,
// record files replaced atomically and durably, links never followed when inspecting or removing.
// Errors read "op path: reason" (see SystemError); a missing path is recognised by IsNotExist.
// Permission bits are passed to the system as given, so the process umask still applies.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

namespace fs = std::filesystem;

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  mode_t mode = 0;  // permission bits only (07777)
};

// Inspects `path` itself (lstat). A missing path is an error that IsNotExist recognises.
Result<FileInfo> Lstat(const fs::path& path);

Result<std::string> ReadFile(const fs::path& path);
// Creates or truncates `path` and writes `data`. An existing file keeps its permission bits.
Status WriteFile(const fs::path& path, std::string_view data, mode_t mode = 0644);

// Writes `path.tmp`, flushes it, renames it over `path` and flushes the folder, so a crash leaves
// either the old or the new content, never a torn file. The temporary file is removed on failure.
// An error from the final folder flush is reported although the new content is already in place.
Status WriteFileAtomic(const fs::path& path, std::string_view data, mode_t mode = 0644);
// The two halves of WriteFileAtomic, for callers that report the write and the replacement with
// different messages. `path.tmp`, the temporary file of `path`:
fs::path AtomicTempPath(const fs::path& path);
// Writes and flushes a fresh `path.tmp` (a stale one is replaced; a link there is not followed).
Status WriteTempFile(const fs::path& path, std::string_view data, mode_t mode = 0644);
// Renames `path.tmp` over `path` and flushes the folder; removes `path.tmp` if the rename fails.
Status ReplaceWithTempFile(const fs::path& path);

// rename(2): "rename from to: reason" on failure.
Status Rename(const fs::path& from, const fs::path& to);
// Creates `path` with every missing parent (0755). An existing folder is success.
Status MakeDirs(const fs::path& path, mode_t mode = 0755);
// Removes `path` and everything below it without following symbolic links (a link is removed,
// never its target). A missing path and an empty path are success; a path whose last element is
// "." or ".." is refused.
Status RemoveTree(const fs::path& path);
// Flushes a folder's entries to disk.
Status SyncDirectory(const fs::path& path);
// Creates a new folder `parent/<prefix><random digits>` (0700) and returns its path. An empty
// `parent` means the system's temporary folder.
Result<fs::path> MakeTempDir(const fs::path& parent, std::string_view prefix);

}  // namespace brevault
