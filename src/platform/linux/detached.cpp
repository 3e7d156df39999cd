// StartDetached: a program that outlives the call, in its own process group, reaped by a
// background thread once it exits.
#include <thread>

#include "platform/linux/spawned_child.h"
#include "platform/process.h"

namespace brevault::platform {

Status StartDetached(const Command& command) {
  // Every standard stream on /dev/null: nothing of ours to read or feed.
  auto child = detail::SpawnedChild::Spawn(command, detail::ChildStdio{});
  if (!child) return Fail(child.error());
  // Reaped when it exits, so it never lingers as a zombie; being reaped, it is not killed when
  // the object goes.
  std::thread([spawned = std::move(*child)] { spawned->Reap(); }).detach();
  return Ok();
}

}  // namespace brevault::platform
