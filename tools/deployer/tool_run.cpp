/*
 * Wraps EngineSystem's process runner with logging. StartTool writes the command line, the
 * non-blank output lines and the exit status to the log file only, then hands back any exit code.
 * RunTool adds platform::CheckRun, which turns a start failure or failing exit into an error
 * naming the step.
 */
#include "tool_run.h"

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::deployer {

namespace {

std::string CommandLine(const platform::Command& command) {
  std::string line = command.program;
  for (const std::string& arg : command.args) {
    // Only arguments containing a space are quoted, for the log line alone. Example: program
    // "powershell.exe" with args {"-File", "C:\My Scripts\a.ps1"} logs as powershell.exe -File
    // "C:\My Scripts\a.ps1".
    line += arg.find(' ') == std::string::npos ? " " + arg : " \"" + arg + "\"";
  }
  return line;
}

void LogOutput(RunLog& log, std::string_view name, std::string_view text) {
  for (const std::string& line : SplitLines(text)) {
    if (!TrimSpace(line).empty()) log.Detail(fmt::format("  {}: {}", name, line));
  }
}

}  // namespace

Result<platform::RunResult> StartTool(const EngineSystem& system, RunLog& log,
                                      platform::RunOptions options) {
  log.Detail("running " + CommandLine(options.command));
  Result<platform::RunResult> run = system.run(options);
  // A start failure is returned before any output or status is logged.
  if (!run) return run;
  LogOutput(log, "output", run->out);
  LogOutput(log, "error output", run->err);
  log.Detail(fmt::format("{} ended with {}", options.command.program, run->status.Describe()));
  return run;
}

Result<platform::RunResult> RunTool(const EngineSystem& system, RunLog& log, std::string_view step,
                                    platform::RunOptions options) {
  Result<platform::RunResult> run = StartTool(system, log, options);
  if (Status checked = platform::CheckRun(run, fmt::format("failed to {}", step),
                                          platform::RunQuote{.stdoutToo = true});
      !checked) {
    return Fail(checked.error());
  }
  return run;
}

}  // namespace brevault::deployer
