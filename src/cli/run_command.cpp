/*
 * Runs one command without the window. It builds the App with locks shared across processes and
 * the chosen USB source, makes an Output the App's event sink, and starts a thread that watches
 * for termination requests. The command then runs against a ServiceCaller over the registered
 * service methods. Its result or failure is printed through Output, and the exit code is returned.
 * ReportParseError answers command-line errors in the same text or JSON form.
 */
#include "cli/run_command.h"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "app/window_guards.h"
#include "platform/terminal.h"
#include "platform/termination_signals.h"
#include "shell/service_bindings.h"

namespace brevault::cli {

namespace {

// JSON mode shows no progress. A terminal gets the redrawn bar, 80 columns when the width can't be
// read, and anything else gets plain lines.
std::unique_ptr<ProgressView> ProgressFor(const GlobalOptions& options) {
  if (options.json) return nullptr;
  using platform::StandardStream;
  if (platform::IsTerminal(StandardStream::kError)) {
    return MakeTerminalBar(std::cerr, platform::TerminalColumns(StandardStream::kError, 80));
  }
  return MakePlainLines(std::cerr);
}

// Ctrl-C ends the command unless an operation is running that must not be cut off; then the
// warning is shown and a second request within a few seconds ends it anyway, as in the window.
void WatchTerminationRequests(App& app, Output& output) {
  // Each request is passed to the guard. Only when the guard agrees does the process end with code
  // 130 through std::_Exit, which runs no destructors and flushes no streams.
  std::thread([&app, &output] {
    TerminationGuard guard(
        &app, [&output](const std::string& line) { output.Remark(line); },
        "press Ctrl+C again within 5 seconds to stop anyway");
    do {
      platform::WaitForTerminationRequest();
    } while (!guard.ShouldStop());
    std::_Exit(130);
  }).detach();
}

}  // namespace

int RunCommand(const Command& command, const GlobalOptions& options) {
  platform::HoldTerminationRequests();
  App app;
  ShareOperationLocksAcrossProcesses(app);
  app.usb.virtualUsbDir = options.virtualUsb;
  Output output(options.json ? OutputMode::kJson : OutputMode::kText, std::cout, std::cerr,
                ProgressFor(options));
  // Routes the App's events to this Output. They are unrouted again before the result or failure
  // is printed.
  app.app = &output;
  WatchTerminationRequests(app, output);

  MethodRegistry methods;
  RegisterServiceMethods(methods);
  // Wrapping the steps in a lambda lets a tool-set failure and the command's own result reach the
  // same printing code.
  CommandResult result = [&]() -> CommandResult {
    if (Result<std::filesystem::path> tools = PrepareToolSet(); !tools) {
      return CommandFailed(kExitFailed, fmt::format("prepare embedded deployment tools: {}",
                                                    tools.error().message()));
    }
    ServiceCaller service(app, methods);
    Console console{platform::IsTerminal(platform::StandardStream::kInput), std::cin, std::cerr};
    CommandContext context{service, output, console};
    return command.run(context);
  }();
  app.app = nullptr;
  if (!result) {
    output.PrintFailure(result.error(), command.detailsText);
    return result.error().code;
  }
  output.PrintResult(*result, command.text);
  return kExitOk;
}

int ReportParseError(CLI::App& root, const CLI::ParseError& error, bool json) {
  // Help and version requests go to CLI11's own exit handling.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return root.exit(error);
  std::string message = error.what();
  // Keeps the JSON form of an error: one object per line on standard output.
  if (json) {
    std::cout << Json{{"error", message}, {"exitCode", static_cast<int>(kExitUsage)}}.dump()
              << std::endl;
  } else {
    std::cerr << "brevault: " << message << " (see brevault --help)" << std::endl;
  }
  return kExitUsage;
}

}  // namespace brevault::cli
