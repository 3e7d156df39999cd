// Errors of Win32 calls in the house form "op path: reason", the reason being the system's own
// text in lower case. A missing file or folder wraps ErrNotExist, so IsNotExist recognises it as
// it does on every system.
#pragma once

#include <windows.h>

#include <string_view>

#include "common/error.h"

namespace brevault::platform::windows {

// Whether `code` says that the file, the folder on its way or the drive does not exist.
bool IsMissingCode(DWORD code);

Error WindowsError(std::string_view op, std::string_view path, DWORD code);
// The same with GetLastError().
Error LastError(std::string_view op, std::string_view path);

}  // namespace brevault::platform::windows
