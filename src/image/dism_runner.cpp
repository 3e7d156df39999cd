/*
 * Runs DISM either captured, through a DismRunner that tests can swap out, or streamed line by
 * line to the UI, and turns each run into a status. A run fails when it cannot start, exits with a
 * failure, or prints a failure marker. In every case the combined output is attached under a
 * label. The mounted-image query applies the same checks, then parses standard output only.
 */
#include "image/dism_runner.h"

#include <fmt/format.h>

#include "app/events.h"
#include "common/text.h"
#include "image/dism_output.h"

namespace brevault {

Result<platform::RunResult> RunDismCaptured(const std::vector<std::string>& args) {
  return platform::RunProcess({.command = {std::string(kDismProgram), args}});
}

StreamedRun RunStreamingCommand(App& app, const platform::Command& command) {
  std::string collected;
  platform::RunOptions options;
  options.command = command;
  // Blank lines are neither kept nor emitted. Each kept line goes to the UI as it arrives and is
  // also collected for error text.
  options.onStdoutLine = [&](std::string_view rawLine) {
    std::string_view line = TrimSpace(rawLine);
    if (line.empty()) return;
    collected.append(line);
    collected += '\n';
    EmitEvent(&app, "msu-inject:log", Json{{"line", std::string(line)}});
  };
  Result<platform::RunResult> run = platform::RunProcess(options);
  if (!run) return {"", Fail("failed to start command", run.error())};
  // Collected stdout lines come first, then stderr. This text is returned even when the run fails.
  std::string output = CombineDismOutput(collected, run->err);
  if (run->outputError) {
    return {std::move(output), Fail("failed to read command output", *run->outputError)};
  }
  return {std::move(output), run->Failure()};
}

namespace {

// Both outputs of a captured run, combined; empty when it did not start.
std::string CombinedOutput(const Result<platform::RunResult>& run) {
  return run ? CombineDismOutput(run->out, run->err) : std::string();
}

}  // namespace

Status RunGuardedDismCommand(const DismRunner& runner, std::string_view label,
                             const std::vector<std::string>& args) {
  Result<platform::RunResult> run = runner(args);
  std::string combined = CombinedOutput(run);
  if (Status ran = platform::RunFailure(run); !ran) {
    // A start or exit failure keeps the runner's error as a wrapped cause, so checks such as
    // IsDismNotInstalled can still see it. A failure shown only in the output is a fresh error
    // with no cause.
    return Fail(WithDismOutput(Error::Wrap(std::string(label), ran.error()), combined));
  }
  if (DismOutputShowsFailure(combined)) {
    return Fail(Error(std::string(label) + DismOutputSuffix(combined)));
  }
  return Ok();
}

Result<std::vector<DismMountedImage>> QueryMountedDismImages(const DismRunner& runner) {
  Result<platform::RunResult> run = runner({"/English", "/Get-MountedImageInfo"});
  std::string combined = CombinedOutput(run);
  if (Status ran = platform::RunFailure(run); !ran) {
    return Fail(
        WithDismOutput(Error::Wrap("failed to query mounted DISM images", ran.error()), combined));
  }
  if (DismOutputShowsFailure(combined)) {
    return Fail(Error("failed to query mounted DISM images" + DismOutputSuffix(combined)));
  }
  return ParseMountedDismImages(run->out);
}

Status DiscardDismMount(App& app, const std::filesystem::path& mountDir) {
  platform::Command command{std::string(kDismProgram),
                            {"/Unmount-Image", "/MountDir:" + mountDir.string(), "/Discard"}};
  StreamedRun run = RunStreamingCommand(app, command);
  std::string label = fmt::format("failed to discard DISM mount at {}", mountDir.string());
  if (!run.outcome) {
    return Fail(WithDismOutput(Error::Wrap(label, run.outcome.error()), run.output));
  }
  if (DismOutputShowsFailure(run.output)) {
    return Fail(Error(label + DismOutputSuffix(run.output)));
  }
  return Ok();
}

bool IsDismNotInstalled(const Error& error) { return error.Is(platform::ErrProgramNotFound); }

const Error ErrDismUnavailable =
    Error::Sentinel("Update injection needs Windows' DISM, which this system does not have");

Status CheckDismAvailable() {
  // Searches for the same program name that every run starts.
  if (!platform::LookPath(kDismProgram)) return Fail(ErrDismUnavailable);
  return Ok();
}

}  // namespace brevault
