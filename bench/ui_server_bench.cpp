// Start-up to "ready" (the URL line) with the tool set already in place, and RPC round trips of
// a trivial method over one keep-alive connection.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "platform/process.h"
#include "shell/event_bus.h"
#include "shell/service_bindings.h"
#include "shell/shell_calls.h"
#include "shell/ui_server.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

void BM_RpcRoundTrip(benchmark::State& state) {
  App app;
  EventBus bus;
  MethodRegistry methods, shellCalls;
  ShellServices shell;
  RegisterServiceMethods(methods);
  RegisterShellCalls(shellCalls, shell);
  // Port 0 lets the system choose a free port, read back through `server.port()`. The token here
  // must match the one in the Authorization header below.
  UiServer server(app, bus, methods, shellCalls, {"127.0.0.1", 0, "bench-token"});
  if (!server.Start()) {
    state.SkipWithError("server did not start");
    return;
  }
  httplib::Client client("127.0.0.1", server.port());
  // Keep-alive makes every iteration reuse one connection, so connection set-up is not timed.
  // TCP_NODELAY stops small requests waiting to be coalesced.
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  httplib::Headers headers = {{"Authorization", "Bearer bench-token"}};
  for (auto _ : state) {
    // "[]" is an empty argument list for the method.
    auto res = client.Post("/api/call/IsRunningAsAdmin", headers, "[]", "application/json");
    if (!res || res->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
  }
  // Reports calls per second alongside the time per call.
  state.SetItemsProcessed(state.iterations());
  server.Stop();
}
// Real time, because the work is done on the server's threads rather than on this one.
BENCHMARK(BM_RpcRoundTrip)->UseRealTime();

void BM_StartupToReady(benchmark::State& state) {
  const char* program = std::getenv("BREVAULT_PROGRAM");
  std::string path = program ? program : "build/brevault";
  // One fixed home for all starts, so the tool set built by the first start is still there for the
  // measured ones.
  fs::path home = fs::temp_directory_path() / "brevault-bench-home";
  fs::create_directories(home);
  std::vector<std::string> env = {"XDG_DATA_HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  auto startOnce = [&]() -> bool {
    auto child = platform::ChildProcess::Start({path, {"--headless"}, env, ""});
    if (!child) return false;
    std::string seen;
    char buffer[512];
    // Reads until the first newline arrives; a read error or end of output (0 bytes) also ends the
    // loop.
    while (seen.find('\n') == std::string::npos) {
      Result<size_t> n = (*child)->Read(platform::ChildStream::kStdout, buffer);
      if (!n || *n == 0) break;
      seen.append(buffer, *n);
    }
    (*child)->Kill();
    (*child)->Wait();
    // Ready means the output begins with "Brevault UI: ". Only the start is checked, so extra
    // buffered text after the line does not matter.
    return seen.starts_with("Brevault UI: ");
  };
  if (!startOnce()) {  // the first start builds the tool set; it is not measured
    state.SkipWithError(("program did not start: " + path).c_str());
    return;
  }
  for (auto _ : state) {
    if (!startOnce()) {
      state.SkipWithError("program did not report ready");
      break;
    }
  }
  fs::remove_all(home);
}
BENCHMARK(BM_StartupToReady)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
}  // namespace brevault

// Supplies `main` for the benchmark binary, which runs every benchmark registered in it.
BENCHMARK_MAIN();
