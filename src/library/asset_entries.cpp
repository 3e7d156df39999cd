/*
 * Lists the direct entries of one folder without following links. The folder is opened with
 * O_NOFOLLOW and O_DIRECTORY, so a link or a non-folder there fails to open. Each entry is then
 * stat'ed relative to that descriptor with AT_SYMLINK_NOFOLLOW and classified. Any single failure
 * fails the whole listing, and the result is sorted by name.
 */
#include "library/asset_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <memory>

namespace brevault {

namespace {

// Devices, pipes, sockets and any other type all become kOther.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

Result<std::vector<AssetEntry>> listAssetFolder(const std::filesystem::path& folder) {
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return Fail(SystemError("open", folder.string(), errno));
  // On success the DIR owns `dirFd`, and closedir closes it; only when fdopendir fails is the
  // descriptor closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(dirFd));
  if (!dir) {
    int error = errno;
    close(dirFd);
    return Fail(SystemError("open", folder.string(), error));
  }

  std::vector<AssetEntry> entries;
  while (true) {
    // errno is reset so that a null from readdir can be told apart: end of folder leaves it zero,
    // while a read error sets it.
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return Fail(SystemError("readdir", folder.string(), errno));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // The path is resolved against the descriptor already opened, so entries come from that same
    // folder.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Fail(SystemError("lstat", (folder / name).string(), errno));
    }
    entries.push_back({std::move(name), KindOf(st.st_mode)});
  }
  // The sort is bytewise, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace brevault
