// The console the program prints to. Only the Windows build implements this.
#pragma once

namespace brevault::platform {

// Makes the console show the UTF-8 text the program prints (Windows consoles otherwise read the
// bytes in the OEM code page). Nothing happens when there is no console.
void PrepareConsole();

}  // namespace brevault::platform
