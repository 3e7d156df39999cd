// StartDetached and StartDetachedAndWatch: a program that may outlive the call, in its own process
// group, reaped by a background thread once it exits.
#include <thread>

#include "platform/linux/spawned_child.h"
#include "platform/process.h"

namespace brevault::platform {

namespace {

// Reaped when it exits, so it never lingers as a zombie; being reaped, it is not killed when the
// object goes.
void ReapInBackground(std::unique_ptr<detail::SpawnedChild> child) {
  std::thread([spawned = std::move(child)] { spawned->Reap(); }).detach();
}

}  // namespace

Status StartDetached(const Command& command) {
  // Every standard stream on /dev/null: nothing of ours to read or feed.
  auto child = detail::SpawnedChild::Spawn(command, detail::ChildStdio{});
  if (!child) return Fail(child.error());
  ReapInBackground(std::move(*child));
  return Ok();
}

Result<std::optional<ExitStatus>> StartDetachedAndWatch(const Command& command,
                                                        std::chrono::milliseconds patience) {
  auto child = detail::SpawnedChild::Spawn(command, detail::ChildStdio{});
  if (!child) return Fail(child.error());
  if ((*child)->WaitExit(detail::SpawnedChild::Clock::now() + patience)) {
    return std::optional<ExitStatus>((*child)->Reap());
  }
  ReapInBackground(std::move(*child));
  return std::optional<ExitStatus>();
}

}  // namespace brevault::platform
