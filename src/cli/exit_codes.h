// The command line's exit codes and the failure that carries one.
#pragma once

#include <expected>
#include <string>

#include "common/json.h"

namespace brevault::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,   // the service answered with an error, or a verification found differences
  kExitUsage = 2,    // unknown command or flag, or an argument that cannot be used
  kExitRefused = 3,  // refused for safety before anything was changed
};

// Shown at the end of every --help.
inline constexpr const char* kExitCodesHelp =
    "Exit codes: 0 ok; 1 failed (the error is printed on one line); 2 usage error (unknown "
    "command, flag or argument); 3 refused for safety before anything changed (no --yes while "
    "standard input is not a terminal, the typed drive name did not match, --drive names no "
    "listed USB drive, or a flash check refused before the wipe).";

struct CommandFailure {
  ExitCode code = kExitFailed;
  std::string message;
  // What the command found before it failed (a verification's result), printed with the error.
  Json details = nullptr;
};

using CommandResult = std::expected<Json, CommandFailure>;

inline std::unexpected<CommandFailure> CommandFailed(ExitCode code, std::string message,
                                                     Json details = nullptr) {
  return std::unexpected(CommandFailure{code, std::move(message), std::move(details)});
}

}  // namespace brevault::cli
