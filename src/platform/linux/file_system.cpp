/*
 * Implements the Linux file-system calls on raw descriptors: reading and writing whole files,
 * lstat, renames with and without replacement, hard links, folder creation, flushing to the medium
 * and link resolution. Each failing system call becomes a SystemError that names the operation,
 * the path and errno. Among the detail helpers, WriteFlushedNewFile leaves a fully written and
 * fsynced file at a temp path. FlushFolderEntries fsyncs a folder so that changes to its entries
 * persist.
 */
#include "platform/file_system.h"
#include "platform/file_system_calls.h"
#include "platform/linux/file_kind.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {

bool IsDirectory(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder; any stat failure gives false.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status WriteAll(int fd, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    // write may store fewer bytes than asked, so the loop drops what was written and retries the
    // rest. An EINTR is retried without progress.
    ssize_t written = write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(SystemError("write", path.string(), errno));
    data.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

Status CloseChecked(UniqueFd& fd, const fs::path& path) {
  // A close error is reported because a deferred write error can surface only at close.
  if (fd.Close() != 0) return Fail(SystemError("close", path.string(), errno));
  return Ok();
}

// Writes and flushes the freshly created `fd`, then closes it.
Status FillTempFile(UniqueFd& fd, std::string_view data, const fs::path& temp) {
  if (Status written = WriteAll(fd.get(), data, temp); !written) return written;
  // fsync comes before close, so the data is on the medium before the file is handed back as
  // written.
  if (fsync(fd.get()) != 0) return Fail(SystemError("sync", temp.string(), errno));
  return CloseChecked(fd, temp);
}

}  // namespace

namespace detail {

Status WriteFlushedNewFile(const fs::path& temp, std::string_view data, uint32_t mode) {
  // A stale file from an interrupted write is replaced; a fresh, exclusive create also keeps a
  // planted link from redirecting the write.
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
    return Fail(SystemError("remove", temp.string(), errno));
  }
  // O_EXCL fails if anything reappeared at the name after the unlink, and O_NOFOLLOW refuses a
  // symbolic link there.
  UniqueFd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return Fail(SystemError("open", temp.string(), errno));
  Status filled = FillTempFile(fd, data, temp);
  // A partly written temp file is removed; the unlink result is ignored so that the fill error is
  // the one returned.
  if (!filled) unlink(temp.c_str());
  return filled;
}

Status FlushFolderEntries(const fs::path& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  // Some file systems cannot flush a folder (EINVAL); there is nothing more to do there.
  if (fsync(fd.get()) != 0 && errno != EINVAL) {
    return Fail(SystemError("sync", path.string(), errno));
  }
  return Ok();
}

Result<bool> MakeFolderIfAbsent(const fs::path& path, uint32_t mode) {
  // Returns true when this call made the folder and false when the name exists. EEXIST also covers
  // an existing file, so false does not prove that a folder is there.
  if (mkdir(path.c_str(), mode) == 0) return true;
  if (errno == EEXIST) return false;
  return Fail(SystemError("mkdir", path.string(), errno));
}

}  // namespace detail

Result<FileInfo> Lstat(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return Fail(SystemError("lstat", path.string(), errno));
  // Converts st_mtim to a system_clock time point; duration_cast truncates toward zero if the
  // clock's tick is coarser than a nanosecond.
  auto modified = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // The mode keeps only the permission, setuid, setgid and sticky bits (07777), and the file type
  // goes into the kind. lstat does not follow links, so a link is reported as kSymlink.
  return FileInfo{KindOfMode(st.st_mode), static_cast<uint64_t>(st.st_size),
                  static_cast<uint32_t>(st.st_mode & 07777), modified};
}

Result<std::string> ReadFile(const fs::path& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  std::string content;
  struct stat st {};
  // The reserve is only a hint: a failed fstat or a reported size of zero still reads to end of
  // file.
  if (fstat(fd.get(), &st) == 0 && st.st_size > 0) content.reserve(st.st_size);
  char buffer[65536];
  while (true) {
    ssize_t count = read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return Fail(SystemError("read", path.string(), errno));
    if (count == 0) break;
    content.append(buffer, static_cast<size_t>(count));
  }
  return content;
}

Status WriteFile(const fs::path& path, std::string_view data, uint32_t mode) {
  // Unlike WriteFlushedNewFile, this truncates in place, follows links and does not fsync. The
  // mode applies only when the file is created.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  if (Status written = WriteAll(fd.get(), data, path); !written) return written;
  return CloseChecked(fd, path);
}

Status Rename(const fs::path& from, const fs::path& to) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    return Fail(SystemError("rename", fmt::format("{} {}", from.string(), to.string()), errno));
  }
  return Ok();
}

Status RenameNoReplace(const fs::path& from, const fs::path& to) {
  // With RENAME_NOREPLACE the kernel fails with EEXIST instead of replacing an existing target, in
  // one atomic step.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok();
  int error = errno;
  std::string paths = fmt::format("{} {}", from.string(), to.string());
  // EINVAL or ENOSYS means the flag itself is unsupported; every other error, including EEXIST, is
  // returned as is.
  if (error != EINVAL && error != ENOSYS) return Fail(SystemError("rename", paths, error));
  // A file system without the flag: check, then rename.
  if (Lstat(to)) return Fail(SystemError("rename", paths, EEXIST));
  return Rename(from, to);
}

Status HardLink(const fs::path& existing, const fs::path& name) {
  // With flags 0, a symbolic link given as existing is linked itself, not its target.
  if (linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) != 0) {
    return Fail(SystemError("link", fmt::format("{} {}", existing.string(), name.string()), errno));
  }
  return Ok();
}

Status RemoveEntry(const fs::path& path) {
  // remove deletes a file or an empty folder; a folder with entries fails.
  if (remove(path.c_str()) != 0) return Fail(SystemError("remove", path.string(), errno));
  return Ok();
}

Status MakeDirs(const fs::path& path, uint32_t mode) {
  struct stat st {};
  // stat follows links, so a link to a folder is accepted as the folder, and an existing
  // non-folder gives ENOTDIR.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(SystemError("mkdir", path.string(), ENOTDIR));
  }
  fs::path parent = path.parent_path();
  // Recursion stops at the root, whose parent_path is itself, and at a relative name with an empty
  // parent. For example, a/b/c creates a, then a/b, then a/b/c.
  if (!parent.empty() && parent != path) {
    if (Status made = MakeDirs(parent, mode); !made) return made;
  }
  if (mkdir(path.c_str(), mode) != 0) {
    // errno is saved before IsDirectory's stat can overwrite it.
    int error = errno;
    // Another thread or process may have created it meanwhile.
    if (IsDirectory(path)) return Ok();
    return Fail(SystemError("mkdir", path.string(), error));
  }
  return Ok();
}

Status SyncFile(const fs::path& path) {
  // Opened read-only: on Linux, fsync flushes a file's data whatever the descriptor's access mode.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  if (fsync(fd.get()) != 0) return Fail(SystemError("sync", path.string(), errno));
  return Ok();
}

Status SyncFileSystem(const fs::path& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(SystemError("open", path.string(), errno));
  // syncfs flushes the whole file system that holds path, not just this file.
  if (syncfs(fd.get()) != 0) return Fail(SystemError("syncfs", path.string(), errno));
  return Ok();
}

}  // namespace brevault::platform

namespace brevault::platform {

Result<fs::path> ResolveLinks(const fs::path& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is freed after being
  // copied into the path. The path must exist, and the result has every link, . and .. resolved.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Fail(SystemError("realpath", path.string(), errno));
  fs::path result(resolved);
  free(resolved);
  return result;
}

}  // namespace brevault::platform
