// The parts of platform/current_process.h the Windows programs use.
#include "platform/current_process.h"

#include <windows.h>

#include <string>

#include "platform/windows/system_error.h"

namespace brevault::platform {

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

Result<std::filesystem::path> CurrentExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Fail(windows::LastError("find the program file", ""));
    // A full buffer means the name may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace brevault::platform
