// Brevault: start-up, then the window (or a headless UI server) until the user quits.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "agent/agent_run.h"
#include "app/app.h"
#include "app/tool_set.h"
#include "app/window_guards.h"
#include "common/crypto.h"
#include "common/log.h"
#include "platform/termination_signals.h"
#include "shell/agent_bindings.h"
#include "shell/event_bus.h"
#include "shell/service_bindings.h"
#include "shell/shell_calls.h"
#include "shell/ui_server.h"
#include "shell/window_host.h"
#include "update/update_service.h"

namespace {

using namespace brevault;

[[noreturn]] void Fatal(const std::string& message) {
  LogLine(message);
  std::exit(1);
}

struct Flags {
  bool headless = false;
  std::string listen = "127.0.0.1:0";
  std::string virtualUsb;
};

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
  cli.set_version_flag("--version", std::string("Brevault ") + BREVAULT_VERSION);
  CLI11_PARSE(cli, argc, argv);
  int port = ParseListenPort(flags.listen);

  // Headless, this thread takes the termination requests; held before any thread starts so that
  // every thread inherits it. The window takes them in its event loop.
  bool useWindow = !flags.headless && WindowAvailable();
  if (!useWindow) platform::HoldTerminationRequests();

  App app;
  if (!flags.virtualUsb.empty()) {
    app.usb.virtualUsbDir = std::filesystem::absolute(flags.virtualUsb).lexically_normal();
  }
  EventBus bus;
  MethodRegistry methods;
  RegisterServiceMethods(methods);
  ShellServices shell;
  MethodRegistry shellCalls;
  RegisterShellCalls(shellCalls, shell);
  app.app = &bus;
  if (Status configured = configureUpdater(app, BuiltInUpdateSettings()); !configured) {
    Fatal(configured.error().message());
  }

  UiServer server(app, bus, methods, shellCalls, {"127.0.0.1", port, RandomHexToken(32)});
  if (Status started = server.Start(); !started) Fatal(started.error().message());

  // The same address opens the UI in any browser, beside the window or without one.
  std::cout << "Brevault UI: " << server.FirstUrl() << std::endl;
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
  return 0;
}
