/*
 * Serialises holders by locking one byte of a file with an open-file-description lock. The file is
 * created if it does not exist yet. The returned ByteLock owns the descriptor, and the lock lasts
 * until the ByteLock is destroyed and the descriptor closed.
 */
#include "platform/process_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace brevault::platform {

const Error ErrLockHeld = Error::Sentinel("the lock is held by another holder");

Result<std::unique_ptr<ByteLock>> ByteLock::Acquire(const std::filesystem::path& file,
                                                    int64_t offset, bool wait, LockMode mode) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(SystemError("open", file.string(), errno));
  struct flock range {};
  range.l_type = mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = 1;
  int result;
  do {
    // OFD locks belong to this descriptor, not to the process, so two ByteLocks in the same
    // process on the same byte still conflict with each other.
    result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int error = errno;
    ::close(fd);
    // Without waiting, a conflicting lock fails with EAGAIN or EACCES. Both are reported as
    // ErrLockHeld so callers can tell a busy lock from an actual error.
    if (error == EAGAIN || error == EACCES) return Fail(ErrLockHeld);
    return Fail(SystemError("lock", file.string(), error));
  }
  return std::unique_ptr<ByteLock>(new ByteLock(fd));
}

ByteLock::~ByteLock() { ::close(fd_); }

}  // namespace brevault::platform
