// Brevault: start-up, then the window (or a headless UI server) until the user quits; or, with a
// command, that command alone on the same service.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "agent/agent_run.h"
#include "agent/test_agent_settings.h"
#include "app/app.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "app/window_guards.h"
#include "cli/demo.h"
#include "cli/run_command.h"
#include "common/crypto.h"
#include "common/log.h"
#include "common/program_version.h"
#include "platform/termination_signals.h"
#include "shell/agent_bindings.h"
#include "shell/event_bus.h"
#include "shell/service_bindings.h"
#include "shell/shell_calls.h"
#include "shell/ui_server.h"
#include "shell/window_host.h"
#include "software/catalogue_without_winget.h"
#include "software/test_catalogue_settings.h"
#include "update/test_update_settings.h"
#include "update/update_service.h"
#include "usb/leftovers.h"

namespace {

using namespace brevault;

[[noreturn]] void Fatal(const std::string& message) {
  LogLine(message);
  std::exit(1);
}

struct Flags {
  bool headless = false;
  bool json = false;
  bool demo = false;
  std::string listen = "127.0.0.1:0";
  std::string virtualUsb;
#ifdef BREVAULT_TEST_HOOKS
  TestUpdateOverrides testUpdate;
  std::string testModelUrl;
  std::string testCatalogueUrl;
#endif
};

#ifdef BREVAULT_TEST_HOOKS
void AddTestHookOptions(CLI::App& cli, Flags& flags) {
  const std::string group = "Test hooks (test builds only)";
  cli.add_option("--test-update-version", flags.testUpdate.version, "running version")
      ->group(group);
  cli.add_option("--test-update-feed", flags.testUpdate.feedUrl,
                 "release feed on http://127.0.0.1:<port>/")
      ->group(group);
  cli.add_option("--test-update-channel", flags.testUpdate.channel, "release channel")
      ->group(group);
  cli.add_option("--test-update-key", flags.testUpdate.publicKey, "update signing key")
      ->group(group);
  cli.add_option("--test-model-url", flags.testModelUrl,
                 "assistant's language model on http://127.0.0.1:<port>/ (API key kept in memory)")
      ->group(group);
  cli.add_option("--test-catalogue-url", flags.testCatalogueUrl,
                 "catalogue index, manifests and plain-http installers on http://127.0.0.1:<port>/")
      ->group(group);
}
#endif

UpdateSettings ProgramUpdateSettings([[maybe_unused]] const Flags& flags) {
#ifdef BREVAULT_TEST_HOOKS
  Result<UpdateSettings> settings =
      ApplyTestUpdateOverrides(BuiltInUpdateSettings(), flags.testUpdate);
  if (!settings) Fatal(settings.error().message());
  return *settings;
#else
  return BuiltInUpdateSettings();
#endif
}

std::optional<std::filesystem::path> VirtualUsbDir(const Flags& flags) {
  if (flags.virtualUsb.empty()) return std::nullopt;
  return std::filesystem::absolute(flags.virtualUsb).lexically_normal();
}

int ParseListenPort(const std::string& listen) {
  constexpr std::string_view kLoopback = "127.0.0.1:";
  if (!listen.starts_with(kLoopback)) Fatal("--listen must be 127.0.0.1:<port>");
  try {
    size_t used = 0;
    int port = std::stoi(listen.substr(kLoopback.size()), &used);
    if (used == listen.size() - kLoopback.size() && port >= 0 && port <= 65535) return port;
  } catch (const std::exception&) {
  }
  Fatal(fmt::format("--listen has an invalid port: {}", listen));
}

// Serves until a termination request that the guard lets through.
void WaitUntilStopAllowed(App& app) {
  TerminationGuard guard(&app, [](const std::string& line) { LogLine(line); });
  do {
    platform::WaitForTerminationRequest();
  } while (!guard.ShouldStop());
}

Status RunWithWindow(App& app, UiServer& server, ShellServices& shell) {
  WindowCallbacks callbacks;
  callbacks.allowClose = [&app](NativeShell& native) {
    return QuitGuardAllows(&app, [&native](const std::string& title, const std::string& text) {
      native.ShowQuestion(title, text);
    });
  };
  callbacks.filesDropped = [&app](const std::vector<std::string>& paths,
                                  const std::string& targetId) {
    RouteDroppedFiles(&app,
                      Json{{"droppedFiles", paths}, {"dropTargetDetails", {{"id", targetId}}}});
  };
  callbacks.ready = [&app, &shell](NativeShell* native) {
    shell.native.store(native);
    ConnectAgentSaveDialog(app, native);
  };
  auto guard =
      std::make_shared<TerminationGuard>(&app, [](const std::string& line) { LogLine(line); });
  callbacks.allowTermination = [guard] { return guard->ShouldStop(); };
  WindowOptions options;
  options.url = server.FirstUrl();
  return RunWindow(options, callbacks);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Brevault windows deployment wizard."};
  Flags flags;
  cli.add_flag("--headless", flags.headless, "serve the UI without opening a window");
  cli.add_option("--listen", flags.listen, "UI server address, 127.0.0.1:<port>");
  cli.add_option("--virtual-usb", flags.virtualUsb,
                 "list the disk images described by DIR/*.json as USB drives instead of the "
                 "machine's disks")
      ->check(CLI::ExistingDirectory)
      ->option_text("DIR");
  cli.add_flag("--json", flags.json, "commands print results and events as JSON lines");
  cli.add_flag("--demo", flags.demo,
               "build a sample ISO and a 3 GiB virtual USB stick in a temporary data home and "
               "open the app on them (needs root)");
  cli.set_version_flag("--version", ProgramTitle());
#ifdef BREVAULT_TEST_HOOKS
  AddTestHookOptions(cli, flags);
#endif
  cli::CommandSlot command;
  cli::AddCommands(cli, command);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A parse error may come before the flag is stored.
    bool json =
        flags.json || std::find(argv + 1, argv + argc, std::string_view("--json")) != argv + argc;
    return cli::ReportParseError(cli, error, json);
  }

  // The first line of a session's log names the version that wrote the rest. A command's
  // standard error is the command's own.
  if (!command) LogLine(fmt::format("{} starting", ProgramTitle()));
  // Before anything runs that could make new ones: what a killed flash left goes first.
  usb::CleanUpAfterKilledRuns();

  std::optional<cli::Demo> demo;
  if (flags.demo) {
    Result<cli::Demo> made = cli::MakeDemo();
    if (!made) Fatal(made.error().message());
    demo = std::move(*made);
    flags.virtualUsb = demo->usbDir.string();
    std::cout << cli::DemoIntroduction(*demo) << std::endl;
  }
  if (command) {
    int code = cli::RunCommand(*command, {flags.json, VirtualUsbDir(flags)});
    if (demo) cli::RemoveDemo(*demo);
    return code;
  }
  int port = ParseListenPort(flags.listen);

  // Headless, this thread takes the termination requests; held before any thread starts so that
  // every thread inherits it. The window takes them in its event loop.
  bool useWindow = !flags.headless && WindowAvailable();
  if (!useWindow) platform::HoldTerminationRequests();

  App app;
  ShareOperationLocksAcrossProcesses(app);
  UseCatalogueIndexWithoutWinget(app);
  app.usb.virtualUsbDir = VirtualUsbDir(flags);
#ifdef BREVAULT_TEST_HOOKS
  if (!flags.testModelUrl.empty()) {
    if (Status used = UseTestModel(app, flags.testModelUrl); !used) Fatal(used.error().message());
  }
  if (!flags.testCatalogueUrl.empty()) {
    if (Status used = UseTestCatalogue(app, flags.testCatalogueUrl); !used) {
      Fatal(used.error().message());
    }
  }
#endif
  EventBus bus;
  MethodRegistry methods;
  RegisterServiceMethods(methods);
  ShellServices shell;
  MethodRegistry shellCalls;
  RegisterShellCalls(shellCalls, shell);
  app.app = &bus;
  if (Status configured = configureUpdater(app, ProgramUpdateSettings(flags)); !configured) {
    Fatal(configured.error().message());
  }

  UiServer server(app, bus, methods, shellCalls, {"127.0.0.1", port, RandomHexToken(32)});
  if (Status started = server.Start(); !started) Fatal(started.error().message());

  // Without a window the address, token included, is the way in. With one it stays out of
  // standard output, which a desktop session keeps in its journal.
  if (!useWindow) std::cout << "Brevault UI: " << server.FirstUrl() << std::endl;
  StartAutomaticUpdateCheck(app);

  // Unpacked while a browser loads the first page: a call that needs a tool waits for the
  // tool-set lock, and a failure still ends the program before any window opens.
  if (Result<std::filesystem::path> tools = PrepareToolSet(); !tools) {
    Fatal(fmt::format("prepare embedded deployment tools: {}", tools.error().message()));
  }
  if (useWindow) {
    if (Status ran = RunWithWindow(app, server, shell); !ran) Fatal(ran.error().message());
  } else {
    if (!flags.headless) std::cerr << "No display available: running headless." << std::endl;
    WaitUntilStopAllowed(app);
  }
  // The assistant worker is the one thing stopped on the way out.
  (void)ShutdownAgent(app);
  ShutdownUpdater(app);
  server.Stop();
  app.app = nullptr;
  if (demo) cli::RemoveDemo(*demo);
  return 0;
}
