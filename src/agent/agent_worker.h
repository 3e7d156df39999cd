// The assistant worker: a child process spoken to in JSON lines on its standard streams, with its
// bridge, its private temporary folder, the commands waiting for an answer and its captured
// error output.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_state.h"
#include "common/error.h"
#include "common/json.h"
#include "platform/process.h"

namespace brevault {

struct App;

inline constexpr std::string_view kDefaultAgentModel = "deepseek/deepseek-v4.1-flash-1017";
inline constexpr size_t kAgentWorkerStderrLimit = 16384;
inline constexpr std::chrono::seconds kAgentSessionSwitchLimit{15};
inline constexpr std::chrono::seconds kAgentWorkerCloseGrace{3};
// How long a failed write waits for a worker that is going away to finish going.
inline constexpr std::chrono::seconds kAgentWorkerExitGrace{3};

// A one-slot mailbox for the answer to one command.
class AgentCommandWaiter {
 public:
  void Deliver(Status result);
  // The result, or none when `until` passed or `stop` became true first.
  std::optional<Status> WaitUntil(std::chrono::steady_clock::time_point until,
                                  const std::function<bool()>& stop);
  // Wakes a wait so it looks at its stop condition again.
  void Wake();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Status> result_;
};

struct AgentWorkerProcess {
  std::unique_ptr<platform::ChildProcess> cmd;
  std::timed_mutex stdinMu;  // timed: closing gives up on a writer stuck on a full pipe
  std::unique_ptr<AgentBridgeServer> proxyServer;
  std::string proxyBaseURL;
  std::string proxyToken;
  std::string sessionID;  // under the agent lock
  std::filesystem::path tempAgentDir;

  std::mutex responseWaitMu;
  std::map<std::string, std::shared_ptr<AgentCommandWaiter>> responseWaiters;

  std::mutex stderrMu;
  std::string stderrBuf;
  std::thread stderrThread;
  // Set by the exit steps before the done signal; read only after it.
  std::optional<platform::ExitStatus> exitStatus;
  // Raised when a write to the worker failed or its output ended: it is going away.
  std::atomic<bool> going{false};

  // The done signal: raised once, after the exit clean-up.
  bool Done();
  bool WaitDone(std::chrono::milliseconds timeout);
  void WaitDone();
  void RaiseDone();

 private:
  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
};

// Where the worker program is looked for; tests give their own folders.
struct AgentWorkerPlaces {
  std::optional<std::filesystem::path> executableDir;
  std::optional<std::filesystem::path> workingDir;
  std::function<Result<std::string>(std::string_view name)> lookPath;
  std::function<Result<std::filesystem::path>()> toolSetWorker;
};
AgentWorkerPlaces SystemAgentWorkerPlaces();
Result<AgentWorkerCommand> resolveAgentWorkerCommand(const AgentWorkerPlaces& places);

// The child's whole environment: the system's essentials, the no-proxy pair and the OLVI_*
// settings.
std::vector<std::string> buildAgentWorkerEnv(const std::string& baseURL, const std::string& token,
                                             const std::string& modelID,
                                             const std::filesystem::path& workspaceDir,
                                             const std::filesystem::path& agentDir,
                                             const std::filesystem::path& templatesDir);

Result<std::shared_ptr<AgentWorkerProcess>> ensureAgentWorker(App& app);
Result<std::shared_ptr<AgentWorkerProcess>> startAgentWorker(App& app);

// One compact JSON line, written whole.
Status sendCommand(AgentWorkerProcess& worker, const Json& command);
Status sendSwitchSession(AgentWorkerProcess& worker, const std::string& id,
                         const std::filesystem::path& sessionPath,
                         std::chrono::milliseconds limit = kAgentSessionSwitchLimit);
void resolveWaiter(AgentWorkerProcess& worker, const std::string& id, Status result);
void failPendingWaiters(AgentWorkerProcess& worker, const Error& error);
std::string stderrString(AgentWorkerProcess& worker);
// What the user is told about a worker that ended on its own: its error output, else its exit
// status. Called once the done signal is raised (or by the exit steps themselves).
std::string agentWorkerExitText(AgentWorkerProcess& worker);
// Whether the worker is going away and has ended, waiting up to `grace` for the end: a command
// that failed because of that then reports the worker's own words, not the broken pipe.
bool agentWorkerEnded(AgentWorkerProcess& worker,
                      std::chrono::milliseconds grace = kAgentWorkerExitGrace);
// Asks the worker to finish, kills it after the grace time, and returns once its clean-up ran.
void closeAgentWorker(AgentWorkerProcess& worker,
                      std::chrono::milliseconds grace = kAgentWorkerCloseGrace);

}  // namespace brevault
