#include "platform/desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace brevault::platform {

Status OpenWithDesktop(const std::string& target) {
  // Arguments go straight to exec, never through a shell.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return Fail("failed to start xdg-open", SystemError("exec", "xdg-open", rc));
  // Reap the opener in the background so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return Ok();
}

}  // namespace brevault::platform
