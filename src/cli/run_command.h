// Runs one command of the command line: the program's start-up without the window and the UI
// server, the command's service calls, and its result, error and exit code.
#pragma once

#include <filesystem>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace brevault::cli {

struct GlobalOptions {
  bool json = false;
  std::optional<std::filesystem::path> virtualUsb{};  // unset: the machine's disks
};

int RunCommand(const Command& command, const GlobalOptions& options);

// Help and version print and end with 0; every other parse error prints one line and ends with
// the usage code.
int ReportParseError(CLI::App& root, const CLI::ParseError& error, bool json);

}  // namespace brevault::cli
