// Putting a ready update in place of the running program and starting it, so that a crash or a
// program that cannot start never leaves the user without a working one. The old program is kept
// beside the new one until the new one has started; the new one removes it at start-up.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault {

// The names a restart uses, all in the executable's folder so every rename stays within one file
// system: ".<name>.update" (the verified update), ".<name>.previous" (the old program while the
// new one starts) and ".<name>.swap" (the update's second name, renamed over the program).
struct ProgramFiles {
  std::filesystem::path executable;
  std::filesystem::path ready;
  std::filesystem::path previous;
  std::filesystem::path swap;
};

ProgramFiles ProgramFilesFor(const std::filesystem::path& executable);

// Keeps the program as `previous`, renames a second name of `ready` over it, flushes the folder
// and runs it in this process with `args`. Returns only when that failed, with the old program
// back in place and `ready` untouched.
Status SwapInAndRun(const ProgramFiles& files, const std::vector<std::string>& args);

// At start-up: the old program a restart kept, and the update's name when it is this very
// program. An update that another instance has made ready is left alone.
void RemoveRestartLeftovers(const ProgramFiles& files);

}  // namespace brevault
