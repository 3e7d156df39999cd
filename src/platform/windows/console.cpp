/*
 * Sets the console's output code page to UTF-8, so UTF-8 text prints as written.
 */
#include "platform/console.h"

#include <windows.h>

namespace brevault::platform {

void PrepareConsole() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace brevault::platform
