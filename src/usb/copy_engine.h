// The bulk copy engine of a flash: single files (large ones bypass the page cache so a
// multi-gigabyte image neither floods it nor sits there unwritten) and whole folder trees (large
// files one after another, small files by a few parallel workers), with byte-exact progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/file_transfer.h"

namespace brevault::usb {

class SourceDigests;

// Files of this size or more bypass the page cache and are copied one at a time.
inline constexpr int64_t kLargeFileThreshold = 4194304;
// The most workers that copy a tree's small files at once.
inline constexpr size_t kMaxCopyWorkers = 4;

// Called with the bytes copied since the previous call.
using BytesCallback = std::function<void(int64_t delta)>;
// Called once per file of a tree after it was copied.
using FileDoneCallback = std::function<void()>;

struct DirectoryCopyFile {
  std::filesystem::path sourcePath;
  std::filesystem::path destinationPath;
  int64_t sizeBytes = 0;  // as seen while planning
};

struct DirectoryCopyPlan {
  std::vector<std::filesystem::path> directories;  // destination folders, the root first
  std::vector<DirectoryCopyFile> largeFiles;       // kLargeFileThreshold or more, in walk order
  std::vector<DirectoryCopyFile> smallFiles;       // below it, in walk order
  int64_t totalBytes = 0;
  int64_t totalFiles = 0;
};

// Walks `source` depth first by name, the root first, and lists what a copy to `destination`
// creates. Links are never followed: a link anywhere in the tree fails the plan ("cannot copy
// symbolic link %q"), and so does any entry that is neither a file nor a folder ("cannot copy
// special file %q"). A walk error ends the plan unchanged.
Result<DirectoryCopyPlan> planDirectoryCopy(const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// Creates the plan's folders (0755) in order, copies the large files one after another with the
// cache bypassed, then the small files (several at once when there are more than one). Both
// callbacks may be empty; their calls never overlap. The first failure stops the copy; files
// already copied stay. `digests`, when given, keeps the digest of every source copied.
Status executeDirectoryCopy(const DirectoryCopyPlan& plan, const BytesCallback& onBytes,
                            const FileDoneCallback& onFileDone, SourceDigests* digests = nullptr);

// How many workers copy `smallFiles` small files of a tree: min(count, 4).
size_t CopyWorkerCount(size_t smallFiles);

// planDirectoryCopy, then executeDirectoryCopy.
Status CopyTree(const std::filesystem::path& source, const std::filesystem::path& destination,
                const BytesCallback& onBytes, const FileDoneCallback& onFileDone,
                SourceDigests* digests = nullptr);

// Copies `source` to `destination` (replaced when it exists). With `bypassCache` a file system
// that refuses cache-bypassing writes before any byte moved gets an ordinary copy instead. Once
// the copy succeeded, a callback has been told at least `expectedSize` bytes in total, so a
// finished file counts with its planned size. `digests`, when given, keeps the digest of the
// bytes copied. Error: "failed to copy %s to %s: %w".
Status CopyOneFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                   int64_t expectedSize, bool bypassCache, const BytesCallback& onBytes,
                   SourceDigests* digests = nullptr);

// Copies `source` to the path `destination`, creating its missing parent folders (0755); the cache
// is bypassed for large files.
Status CopyFileToFolder(const std::filesystem::path& source,
                        const std::filesystem::path& destination, SourceDigests* digests = nullptr);

// Tests replace the single-file transfer; empty restores the real one.
using FileTransfer =
    std::function<Status(const std::filesystem::path& source, const std::filesystem::path& target,
                         const platform::TransferOptions& options)>;
void SetFileTransferForTesting(FileTransfer transfer);

}  // namespace brevault::usb
