/*
 * Builds a FileStamp from a stat result: device, inode, size, and the modification and
 * status-change times in nanoseconds. StampOf gets that result from lstat, so a symbolic link is
 * stamped as itself rather than as its target.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/linux/file_stamp_stat.h"

namespace brevault::platform {

FileStamp StampOfStat(const struct stat& info) {
  auto nanoseconds = [](const timespec& time) {
    // Seconds times 10^9 plus nanoseconds, e.g. 1 s and 500000000 ns gives 1500000000.
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return FileStamp{.device = static_cast<uint64_t>(info.st_dev),
                   .inode = static_cast<uint64_t>(info.st_ino),
                   .size = static_cast<uint64_t>(info.st_size),
                   .modifiedNs = nanoseconds(info.st_mtim),
                   .changedNs = nanoseconds(info.st_ctim)};
}

Result<FileStamp> StampOf(const std::filesystem::path& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return Fail(SystemError("stat", path.string(), errno));
  return StampOfStat(info);
}

}  // namespace brevault::platform
