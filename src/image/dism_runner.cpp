#include "image/dism_runner.h"

#include <fmt/format.h>

#include "app/events.h"
#include "common/text.h"
#include "image/dism_output.h"

namespace brevault {

DismRun RunDismCaptured(const std::vector<std::string>& args) {
  platform::RunOptions options;
  options.command = {std::string(kDismProgram), args};
  Result<platform::RunResult> run = platform::RunProcess(options);
  if (!run) return {"", "", Fail(run.error())};
  return {std::move(run->out), std::move(run->err), run->ExitError()};
}

StreamedRun RunStreamingCommand(App& app, const platform::Command& command) {
  std::string collected;
  platform::RunOptions options;
  options.command = command;
  options.onStdoutLine = [&](std::string_view rawLine) {
    std::string_view line = TrimSpace(rawLine);
    if (line.empty()) return;
    collected.append(line);
    collected += '\n';
    EmitEvent(&app, "msu-inject:log", Json{{"line", std::string(line)}});
  };
  Result<platform::RunResult> run = platform::RunProcess(options);
  if (!run) return {"", Fail("failed to start command", run.error())};
  std::string output = CombineDismOutput(collected, run->err);
  if (run->outputError) {
    return {std::move(output), Fail("failed to read command output", *run->outputError)};
  }
  return {std::move(output), run->ExitError()};
}

Status RunGuardedDismCommand(const DismRunner& runner, std::string_view label,
                             const std::vector<std::string>& args) {
  DismRun run = runner(args);
  std::string combined = CombineDismOutput(run.out, run.err);
  if (!run.error) {
    return Fail(WithDismOutput(Error::Wrap(std::string(label), run.error.error()), combined));
  }
  if (DismOutputShowsFailure(combined)) {
    return Fail(Error(std::string(label) + DismOutputSuffix(combined)));
  }
  return Ok();
}

Result<std::vector<DismMountedImage>> QueryMountedDismImages(const DismRunner& runner) {
  DismRun run = runner({"/English", "/Get-MountedImageInfo"});
  std::string combined = CombineDismOutput(run.out, run.err);
  if (!run.error) {
    return Fail(WithDismOutput(
        Error::Wrap("failed to query mounted DISM images", run.error.error()), combined));
  }
  if (DismOutputShowsFailure(combined)) {
    return Fail(Error("failed to query mounted DISM images" + DismOutputSuffix(combined)));
  }
  return ParseMountedDismImages(run.out);
}

Status DiscardDismMount(App& app, const std::filesystem::path& mountDir) {
  platform::Command command{std::string(kDismProgram),
                            {"/Unmount-Image", "/MountDir:" + mountDir.string(), "/Discard"}};
  StreamedRun run = RunStreamingCommand(app, command);
  std::string label = fmt::format("failed to discard DISM mount at {}", mountDir.string());
  if (!run.error) {
    return Fail(WithDismOutput(Error::Wrap(label, run.error.error()), run.output));
  }
  if (DismOutputShowsFailure(run.output)) {
    return Fail(Error(label + DismOutputSuffix(run.output)));
  }
  return Ok();
}

bool IsDismNotInstalled(const Error& error) { return error.Is(platform::ErrProgramNotFound); }

}  // namespace brevault
