// File and folder operations with the system's conventions: folders 0755, data files 0644,
// record files replaced atomically and durably, links never followed when inspecting, listing,
// copying or removing. Errors read "op path: reason" (see SystemError); a missing path is
// recognised by IsNotExist. Permission bits are passed to the system as given, so the process
// umask still applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace brevault {
namespace fs = std::filesystem;
}  // namespace brevault

namespace brevault::platform {

enum class FileKind { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits only (07777)
  std::chrono::system_clock::time_point modified{};
};

// Inspects `path` itself (lstat). A missing path is an error that IsNotExist recognises.
Result<FileInfo> Lstat(const fs::path& path);

struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::kOther;  // of the entry itself: a link is kSymlink
};

// The entries of `folder` without "." and "..", sorted by name byte by byte, each with its own
// kind (links are not followed). A link as `folder` itself is refused ("open <folder>: too many
// levels of symbolic links").
Result<std::vector<FolderEntry>> ListFolder(const fs::path& folder);

// The absolute form of `path` with every symbolic link in it resolved ("realpath path: reason");
// a missing entry is an error IsNotExist recognises.
Result<fs::path> ResolveLinks(const fs::path& path);

// Whether both paths name the same file; a missing path is simply not the same file.
Result<bool> IsSameFile(const fs::path& a, const fs::path& b);

Result<std::string> ReadFile(const fs::path& path);
// Creates or truncates `path` and writes `data`. An existing file keeps its permission bits.
Status WriteFile(const fs::path& path, std::string_view data, uint32_t mode = 0644);

// Writes a temporary file of its own beside `path`, flushes it, renames it over `path` and
// flushes the folder, so a crash leaves either the old or the new content, never a torn file, and
// two processes writing the same record never share a temporary file. The temporary file is
// removed on failure; one a killed writer left is removed by the next write of the record.
// A failing folder flush after the rename is not reported: the new content is in place.
Status WriteFileAtomic(const fs::path& path, std::string_view data, uint32_t mode = 0644);
// WriteFileAtomic that never replaces: an existing `path` (a link included) makes the final
// rename fail with EEXIST and stays as it was.
Status WriteNewFileAtomic(const fs::path& path, std::string_view data, uint32_t mode = 0644);

// `path.tmp-<process id>-<random digits>`: a fresh temporary name for an atomic write of `path`.
fs::path AtomicTempPath(const fs::path& path);
// Removes the AtomicTempPath files of `path` whose writing process has ended (killed before its
// rename); those of running processes stay.
void RemoveEndedWritersTempFiles(const fs::path& path);

// The two messages of a record file write: "<writeFailed>: %w" when the temporary file cannot be
// written, "<replaceFailed>: %w" when it cannot replace the record.
struct RecordWriteMessages {
  std::string_view writeFailed;
  std::string_view replaceFailed;
};
// WriteFileAtomic for record files (0644 unless told), with the record's own messages. The new
// file replaces the old one, so a record written with tighter bits than before gets them.
Status WriteRecordFile(const fs::path& path, std::string_view data,
                       const RecordWriteMessages& messages, uint32_t mode = 0644);

// rename(2), replacing an existing `to`: "rename from to: reason" on failure.
Status Rename(const fs::path& from, const fs::path& to);
// Renames only when `to` does not exist yet: an existing `to` fails with EEXIST instead of being
// replaced.
Status RenameNoReplace(const fs::path& from, const fs::path& to);
// Gives the file `existing` the second name `name` (a hard link, same file system); a link as
// `existing` is linked itself, never its target. An existing `name` fails with EEXIST.
Status HardLink(const fs::path& existing, const fs::path& name);
// Removes a file, a link or an empty folder. A missing path is an error IsNotExist recognises.
Status RemoveEntry(const fs::path& path);
// Creates `path` with every missing parent (0755). An existing folder is success.
Status MakeDirs(const fs::path& path, uint32_t mode = 0755);
// Removes `path` and everything below it without following symbolic links (a link is removed,
// never its target). A missing path and an empty path are success; a path whose last element is
// "." or ".." is refused.
Status RemoveTree(const fs::path& path);

// Removes a folder tree when the scope ends, unless it was kept; for staging folders that must
// not outlive a failed step. A failure to remove is logged: the step's own result stands.
class ScopedTreeRemoval {
 public:
  explicit ScopedTreeRemoval(fs::path path = {}) : path_(std::move(path)) {}
  ~ScopedTreeRemoval();
  ScopedTreeRemoval(const ScopedTreeRemoval&) = delete;
  ScopedTreeRemoval& operator=(const ScopedTreeRemoval&) = delete;
  // The tree stays where it is.
  void Keep() { path_.clear(); }
  void Reset(fs::path path) { path_ = std::move(path); }

 private:
  fs::path path_;
};

// Copies the regular file `source` to `destination` (created or truncated, 0644) without
// following a link at either end: a link as the source or the destination is refused with "file
// is a symbolic link", any other non-regular source with "file is not a regular file". Copying a
// file onto itself is success and leaves it alone. A failure names the step that failed, so
// callers can word it.
enum class CopyStep { kOpenSource, kCreateDestination, kCopy };
struct CopyStepFailure {
  CopyStep step;
  Error error;
};
std::expected<void, CopyStepFailure> CopyFileNoFollow(const fs::path& source,
                                                      const fs::path& destination);

// Flushes one file's data, a folder's entries, or the whole file system that holds `path`.
Status SyncFile(const fs::path& path);
Status SyncDirectory(const fs::path& path);
Status SyncFileSystem(const fs::path& path);
// Tests replace the folder flush to see what a failing disk does; empty restores the real one.
void SetDirectorySyncForTesting(std::function<Status(const fs::path&)> sync);

// Creates a new folder `parent/<prefix><random digits>` (0700) and returns its path. An empty
// `parent` means the system's temporary folder.
Result<fs::path> MakeTempDir(const fs::path& parent, std::string_view prefix);

}  // namespace brevault::platform
