// The file policy every system shares: how a record file is replaced, how a temporary folder is
// named, when a folder flush is replaced for a test. The system calls are in file_system_calls.h.
#include "platform/file_system.h"

#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/log.h"
#include "platform/current_process.h"
#include "platform/file_system_calls.h"
#include "platform/leftovers.h"
#include "platform/utf8_path.h"

namespace brevault::platform {

namespace {

// MakeTempDir tries this many random names before giving up with EEXIST.
constexpr int kTempDirAttempts = 10000;

// A bare file name such as "keys.json" has an empty parent, so "." stands in and the listing and
// folder flush act on the current folder.
fs::path FolderOf(const fs::path& path) {
  fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// An empty context, as with the default messages of WriteFileAtomic, returns the cause unchanged
// instead of wrapping it.
Error WithContext(std::string_view context, const Error& cause) {
  return context.empty() ? cause : Error::Wrap(std::string(context), cause);
}

// Must match the suffix AtomicTempPath appends: for "keys.json" the prefix is "keys.json.tmp-".
std::string TempPrefixOf(const fs::path& path) { return PathToUtf8(path.filename()) + ".tmp-"; }

}  // namespace

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// the next write of the same record takes it down once its writer has ended.
void RemoveEndedWritersTempFiles(const fs::path& path) {
  // A folder that cannot be listed only skips the cleanup; the write itself goes on.
  Result<std::vector<FolderEntry>> entries = ListFolder(FolderOf(path));
  if (!entries) return;
  std::string prefix = TempPrefixOf(path);
  for (const FolderEntry& entry : *entries) {
    if (!entry.name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(entry.name).substr(prefix.size());
    // For "keys.json.tmp-4242-0123456789" the rest is "4242-0123456789", and the writer id is
    // 4242, the text before the first '-'.
    std::optional<long> writer = ParseProcessId(rest.substr(0, rest.find('-')));
    // This process's own files may belong to a write in progress, so they are kept, as are files
    // with an unreadable id and files of a writer still running.
    if (!writer || *writer == CurrentProcessId() || !ProcessEnded(*writer)) continue;
    if (Status removed = RemoveEntry(FolderOf(path) / PathFromUtf8(entry.name)); !removed) {
      LogLine(removed.error().message());
    }
  }
}

namespace {

// The order matters: the data is flushed into a fresh temporary file before the rename, so readers
// see either the old record or the whole new one. Without replaceExisting, an existing target
// makes the rename fail.
Status ReplaceRecord(const fs::path& path, std::string_view data,
                     const RecordWriteMessages& messages, uint32_t mode,
                     bool replaceExisting = true) {
  RemoveEndedWritersTempFiles(path);
  fs::path temp = AtomicTempPath(path);
  if (Status written = detail::WriteFlushedNewFile(temp, data, mode); !written) {
    return Fail(WithContext(messages.writeFailed, written.error()));
  }
  Status renamed = replaceExisting ? Rename(temp, path) : RenameNoReplace(temp, path);
  if (!renamed) {
    (void)RemoveEntry(temp);
    return Fail(WithContext(messages.replaceFailed, renamed.error()));
  }
  // The new content is in place; a folder that cannot be flushed does not undo that.
  if (Status synced = SyncDirectory(FolderOf(path)); !synced) {
    LogLine(synced.error().message());
  }
  return Ok();
}

// Empty until a test installs a replacement, so SyncDirectory normally flushes the real folder.
std::function<Status(const fs::path&)>& DirectorySyncOverride() {
  static std::function<Status(const fs::path&)> sync;
  return sync;
}

bool HasSeparator(std::string_view text) {
  if (text.find('/') != std::string_view::npos) return true;
  return fs::path::preferred_separator != '/' &&
         text.find(static_cast<char>(fs::path::preferred_separator)) != std::string_view::npos;
}

}  // namespace

fs::path AtomicTempPath(const fs::path& path) {
  fs::path temp = path;
  // The process id lets RemoveEndedWritersTempFiles tell whether the writer has ended; the random
  // digits keep two writes from the same process apart.
  temp += PathFromUtf8(fmt::format(".tmp-{}-{}", CurrentProcessId(), RandomDigits(10)));
  return temp;
}

Status WriteFileAtomic(const fs::path& path, std::string_view data, uint32_t mode) {
  return ReplaceRecord(path, data, {}, mode);
}

Status WriteNewFileAtomic(const fs::path& path, std::string_view data, uint32_t mode) {
  return ReplaceRecord(path, data, {}, mode, /*replaceExisting=*/false);
}

Status WriteRecordFile(const fs::path& path, std::string_view data,
                       const RecordWriteMessages& messages, uint32_t mode) {
  return ReplaceRecord(path, data, messages, mode);
}

ScopedTreeRemoval::~ScopedTreeRemoval() {
  if (path_.empty()) return;
  if (Status removed = RemoveTree(path_); !removed) LogLine(removed.error().message());
}

void SetDirectorySyncForTesting(std::function<Status(const fs::path&)> sync) {
  DirectorySyncOverride() = std::move(sync);
}

Status SyncDirectory(const fs::path& path) {
  if (DirectorySyncOverride()) return DirectorySyncOverride()(path);
  return detail::FlushFolderEntries(path);
}

Result<fs::path> MakeTempDir(const fs::path& parent, std::string_view prefix) {
  // A prefix such as "a/b" would create the folder outside `parent`.
  if (HasSeparator(prefix)) {
    return Fail(fmt::format("mkdirtemp {}: prefix contains a path separator", Quote(prefix)));
  }
  fs::path folder = parent;
  if (folder.empty()) {
    std::error_code ec;
    folder = fs::temp_directory_path(ec);
    if (ec) return Fail(SystemError("mkdirtemp", ec.value()));
  }
  for (int attempt = 0; attempt < kTempDirAttempts; ++attempt) {
    fs::path candidate = folder / PathFromUtf8(fmt::format("{}{}", prefix, RandomDigits(10)));
    // False means the name already exists, so the loop retries with new digits; any other failure
    // ends the search at once.
    Result<bool> made = detail::MakeFolderIfAbsent(candidate, 0700);
    if (!made) return Fail(made.error());
    if (*made) return candidate;
  }
  // The error names the pattern that was tried, such as "/tmp/vault-*".
  return Fail(SystemError("mkdirtemp", PathToUtf8(folder / PathFromUtf8(prefix)) + "*", EEXIST));
}

}  // namespace brevault::platform
