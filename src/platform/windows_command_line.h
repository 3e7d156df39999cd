// The command line of a Windows program. Windows hands a program one string, and the program's C
// runtime splits it into arguments; this writes the string that the Microsoft C runtime (and
// CommandLineToArgvW) splits back into exactly the given arguments. Pure text rules, so they are
// tested on every system.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brevault::platform {

// One argument as the C runtime reads it back: left alone when it has no blank and no double
// quote, else in double quotes with each quote and the backslashes before a quote (or before the
// closing quote) escaped. An empty argument is "".
std::string QuoteWindowsArgument(std::string_view argument);

// The program name (quoted when it has a blank: the runtime reads the first word without escapes,
// and a Windows file name cannot hold a double quote) followed by the quoted arguments.
std::string WindowsCommandLine(std::string_view program, std::span<const std::string> args);

}  // namespace brevault::platform
