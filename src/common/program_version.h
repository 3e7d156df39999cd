// The program's version, set once by the build (the project version). The window, `--version`,
// the start-up log line and the update status all read it here, so they never disagree.
#pragma once

#include <string>
#include <string_view>

namespace brevault {

inline constexpr std::string_view kProgramVersion = BREVAULT_VERSION;

// "Brevault 1.2.0".
inline std::string ProgramTitle() { return "Brevault " + std::string(kProgramVersion); }

}  // namespace brevault
