// Folder listings and file identity; nothing here follows a symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/file_system.h"
#include "platform/linux/file_kind.h"

namespace brevault::platform {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

Result<std::vector<FolderEntry>> ListFolder(const fs::path& folder) {
  // O_NOFOLLOW makes a folder that is a symbolic link fail to open. The descriptor is kept so that
  // fstatat looks up each entry relative to the folder actually opened.
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folderFd < 0) return Fail(SystemError("open", folder.string(), errno));
  std::unique_ptr<DIR, DirCloser> stream(fdopendir(folderFd));
  if (!stream) {
    int error = errno;
    // fdopendir failed, so it did not take the descriptor; it is closed here, after errno is
    // saved.
    close(folderFd);
    return Fail(SystemError("open", folder.string(), error));
  }
  std::vector<FolderEntry> entries;
  while (true) {
    // readdir returns null both at the end and on error, and clearing errno first is what tells
    // the two apart.
    errno = 0;
    dirent* entry = readdir(stream.get());
    if (!entry) {
      if (errno != 0) return Fail(SystemError("readdir", folder.string(), errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since the folder was read
      return Fail(SystemError("lstat", (folder / name).string(), errno));
    }
    // The kind comes from fstatat without following links, so a symbolic link entry is listed as
    // kSymlink.
    entries.push_back({std::move(name), KindOfMode(st.st_mode)});
  }
  // Sorted by name in byte order, so the result does not depend on the order readdir returns
  // entries in.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

Result<bool> IsSameFile(const fs::path& a, const fs::path& b) {
  struct stat first {};
  struct stat second {};
  if (lstat(a.c_str(), &first) != 0) {
    // A missing path is the same file as nothing, so the answer is false rather than an error.
    if (errno == ENOENT) return false;
    return Fail(SystemError("lstat", a.string(), errno));
  }
  if (lstat(b.c_str(), &second) != 0) {
    if (errno == ENOENT) return false;
    return Fail(SystemError("lstat", b.string(), errno));
  }
  // Device and inode together identify a file, so two hard links to one file compare equal. lstat
  // is used, so a symbolic link and its target do not.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace brevault::platform
