// Pipes for child processes and the reads and writes on them.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "common/error.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform::detail {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close-on-exec and numbered 3 or above, so they never collide with the standard
// streams being set up in a child.
Result<Pipe> MakePipe();

Status SetNonBlocking(int fd);

// write(2) that reports a reader that is gone as EPIPE instead of raising SIGPIPE in this thread.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size);

// read(2) retried on EINTR.
ssize_t ReadRetrying(int fd, void* buffer, size_t size);

}  // namespace brevault::platform::detail
