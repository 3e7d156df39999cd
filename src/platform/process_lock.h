// A lock on one byte of a file, held against every other holder: other processes and other
// holders in this process alike (an open-file-description lock). An exclusive lock excludes every
// other; shared locks exclude only an exclusive one. Closing releases it, also when the process
// dies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/error.h"

namespace brevault::platform {

// The lock is held by someone else (only when not waiting).
extern const Error ErrLockHeld;

enum class LockMode { kExclusive, kShared };

class ByteLock {
 public:
  // Opens (creating) `file` and locks byte `offset`; waits for it when `wait`, else fails with
  // ErrLockHeld.
  static Result<std::unique_ptr<ByteLock>> Acquire(const std::filesystem::path& file,
                                                   int64_t offset, bool wait,
                                                   LockMode mode = LockMode::kExclusive);
  ~ByteLock();
  ByteLock(const ByteLock&) = delete;
  ByteLock& operator=(const ByteLock&) = delete;

 private:
  explicit ByteLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace brevault::platform
