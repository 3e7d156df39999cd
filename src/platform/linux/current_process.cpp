#include "platform/current_process.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brevault::platform {

long CurrentProcessId() { return static_cast<long>(getpid()); }

Result<std::filesystem::path> CurrentExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Fail(SystemError("readlink", "/proc/self/exe", error.value()));
  return path;
}

}  // namespace brevault::platform
