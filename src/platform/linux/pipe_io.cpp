#include "platform/linux/pipe_io.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace brevault::platform::detail {

namespace {

// Moves a descriptor that landed on 0, 1 or 2 (our own standard streams were closed) higher up.
Result<UniqueFd> AboveStandardStreams(UniqueFd fd) {
  if (fd.get() > 2) return fd;
  int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return Fail(SystemError("dup pipe", errno));
  return UniqueFd(moved);
}

}  // namespace

Result<Pipe> MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(SystemError("pipe", errno));
  auto read = AboveStandardStreams(UniqueFd(fds[0]));
  auto write = AboveStandardStreams(UniqueFd(fds[1]));
  if (!read) return Fail(read.error());
  if (!write) return Fail(write.error());
  return Pipe{std::move(*read), std::move(*write)};
}

Status SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Fail(SystemError("fcntl", errno));
  }
  return Ok();
}

ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
  // SIGPIPE for a broken pipe goes to the writing thread: block it here and take back the one
  // this write raised, unless one was already waiting before.
  sigset_t pipeOnly;
  sigset_t oldMask;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &oldMask);
  sigset_t pending;
  sigpending(&pending);
  bool wasPending = sigismember(&pending, SIGPIPE) == 1;

  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  int saved = errno;

  // A write cut short by the reader leaving returns its partial count and raises SIGPIPE too.
  sigpending(&pending);
  if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
    timespec noWait{};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  errno = saved;
  return written;
}

ssize_t ReadRetrying(int fd, void* buffer, size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace brevault::platform::detail
