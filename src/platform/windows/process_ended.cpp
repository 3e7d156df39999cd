// The part of platform/leftovers.h the Windows programs link: whether a process has ended.
#include <windows.h>

#include "platform/leftovers.h"
#include "platform/windows/unique_handle.h"

namespace brevault::platform {

bool ProcessEnded(long processId) {
  if (processId <= 0) return false;
  windows::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
  // No such process; access denied means one runs under another user.
  if (!process.valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace brevault::platform
