// A started child process in its own process group: waiting without reaping, killing the group
// and reaping exactly once, from any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "common/error.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"

namespace brevault::platform::detail {

// The descriptors that become the child's stdin, stdout and stderr; -1 is /dev/null.
struct ChildStdio {
  int in = -1;
  int out = -1;
  int err = -1;
};

class SpawnedChild {
 public:
  using Clock = std::chrono::steady_clock;

  // No other descriptor of ours reaches the child.
  static Result<std::unique_ptr<SpawnedChild>> Spawn(const Command& command,
                                                     const ChildStdio& stdio);
  // A child not yet reaped is killed and reaped.
  ~SpawnedChild();
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;

  pid_t pid() const { return pid_; }
  // Readable once the child has exited; -1 when the kernel offers none.
  int pidfd() const { return pidfd_.get(); }

  // True once the child has exited; it stays unreaped, so its process group id stays ours.
  bool HasExited();
  // Waits for the exit until `deadline` (unset: without limit); false when time ran out.
  bool WaitExit(std::optional<Clock::time_point> deadline);
  void Kill();
  ExitStatus Reap();

 private:
  SpawnedChild(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}

  const pid_t pid_;
  const UniqueFd pidfd_;
  std::mutex mu_;  // guards reaping against waits and kills that need the pid unreaped
  bool reaped_ = false;
  ExitStatus status_;
};

}  // namespace brevault::platform::detail
