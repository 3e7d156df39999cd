// RemoveTree: every step works relative to an open folder and never follows a symbolic link, so
// a link inside the tree (or one swapped in while it is removed) loses only the link itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {

Status RemoveEntryAt(int folderFd, const std::string& name, const std::string& shownPath);

Status UnlinkAt(int folderFd, const std::string& name, int flags, const std::string& shownPath) {
  if (unlinkat(folderFd, name.c_str(), flags) != 0 && errno != ENOENT) {
    return Fail(SystemError("unlinkat", shownPath, errno));
  }
  return Ok();
}

// The entry names of an open folder, read before anything is removed from it.
Result<std::vector<std::string>> ListNames(int folderFd, const std::string& shownPath) {
  int streamFd = dup(folderFd);
  if (streamFd < 0) return Fail(SystemError("open", shownPath, errno));
  DIR* stream = fdopendir(streamFd);
  if (!stream) {
    Error failure = SystemError("open", shownPath, errno);
    close(streamFd);
    return Fail(failure);
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    dirent* entry = readdir(stream);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  int readError = errno;
  closedir(stream);
  if (readError != 0) return Fail(SystemError("readdir", shownPath, readError));
  return names;
}

// Empties the open folder; keeps going past failures and returns the first one.
Status RemoveContents(int folderFd, const std::string& shownPath) {
  Result<std::vector<std::string>> names = ListNames(folderFd, shownPath);
  if (!names) return Fail(names.error());
  Status first = Ok();
  for (const std::string& name : *names) {
    Status removed = RemoveEntryAt(folderFd, name, shownPath + "/" + name);
    if (!removed && first) first = removed;
  }
  return first;
}

Status RemoveFolderAt(int parentFd, const std::string& name, const std::string& shownPath) {
  UniqueFd folder(openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    if (errno == ENOENT) return Ok();
    // Replaced by a file or a link since it was inspected: remove that instead.
    if (errno == ENOTDIR || errno == ELOOP) return UnlinkAt(parentFd, name, 0, shownPath);
    return Fail(SystemError("open", shownPath, errno));
  }
  Status contents = RemoveContents(folder.get(), shownPath);
  folder.Close();
  if (!contents) return contents;
  return UnlinkAt(parentFd, name, AT_REMOVEDIR, shownPath);
}

Status RemoveEntryAt(int folderFd, const std::string& name, const std::string& shownPath) {
  struct stat st {};
  if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Ok();
    return Fail(SystemError("lstat", shownPath, errno));
  }
  if (S_ISDIR(st.st_mode)) return RemoveFolderAt(folderFd, name, shownPath);
  return UnlinkAt(folderFd, name, 0, shownPath);
}

}  // namespace

Status RemoveTree(const fs::path& path) {
  std::string shown = path.string();
  if (shown.empty()) return Ok();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  fs::path trimmed(shown);
  std::string name = trimmed.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return Fail(SystemError("remove", shown, EINVAL));
  }
  fs::path parent = trimmed.parent_path();
  if (parent.empty()) parent = ".";
  UniqueFd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd.valid()) {
    if (errno == ENOENT) return Ok();
    return Fail(SystemError("open", parent.string(), errno));
  }
  return RemoveEntryAt(parentFd.get(), name, shown);
}

}  // namespace brevault::platform
