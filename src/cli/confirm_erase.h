// The last question before a stick is wiped.
#pragma once

#include "cli/command.h"

namespace brevault::cli {

// With --yes: nothing to ask. Without it, refuses when no person can answer (standard input is
// not a terminal); otherwise asks for the drive's name to be typed back and refuses unless it
// matches. `drive` is the record ListUsbDrives gave.
std::expected<void, CommandFailure> ConfirmErase(const Json& drive, bool yes, Console& console);

}  // namespace brevault::cli
