/*
 * Starts, feeds and ends the worker child process. startAgentWorker resolves the command, prepares
 * the folders, starts the bridge and makes a private temporary folder. It then launches the child
 * with two threads: one drains its error output, and one hands each output line to the run
 * handler. When the output ends, that reader runs the exit steps, which fail any waiting commands
 * and then raise the done signal. A command that needs an answer registers an AgentCommandWaiter
 * under its id; resolveWaiter fills it, and failPendingWaiters fails it.
 */
#include "agent/agent_worker.h"

#include <algorithm>
#include <array>

#include "agent/agent_run.h"
#include "app/app.h"
#include "app/data_layout.h"
#include "common/crypto.h"
#include "common/text.h"
#include "platform/current_process.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"

namespace brevault {

namespace {

namespace fs = std::filesystem;

// Each worker's temporary folder has this prefix, so leftover folders can be found by it.
constexpr std::string_view kAgentDirPrefix = "brevault-olvi-agent-";

Result<AgentWorkerCommand> ResolveCommand(App& app) {
  // A test hook that is set replaces the search for the installed worker program.
  if (app.agent.resolveWorkerCommand) return app.agent.resolveWorkerCommand();
  return resolveAgentWorkerCommand(SystemAgentWorkerPlaces());
}

Result<std::unique_ptr<AgentBridgeServer>> StartBridge(App& app, const std::string& token,
                                                       const fs::path& workspace) {
  if (app.agent.startBridge) return app.agent.startBridge(app, token, workspace);
  return startAgentBridge(app, token, workspace);
}

// Reads the first bytes of the error output into the buffer, then drains the rest unread so
// that the worker never stalls on a full pipe.
void CaptureStderr(AgentWorkerProcess& worker) {
  std::string captured;
  std::array<char, 4096> buffer{};
  while (captured.size() < kAgentWorkerStderrLimit) {
    // Example: with 16000 bytes captured and a limit of 16384, room is min(4096, 384) = 384, so
    // the capture never passes the limit.
    size_t room = std::min(buffer.size(), kAgentWorkerStderrLimit - captured.size());
    Result<size_t> read = worker.cmd->Read(platform::ChildStream::kStderr, {buffer.data(), room});
    if (!read || *read == 0) break;
    captured.append(buffer.data(), *read);
  }
  {
    std::lock_guard lock(worker.stderrMu);
    // The buffer is appended once, after the capture loop, so stderrString sees nothing until the
    // limit is reached or the stream ends.
    worker.stderrBuf += captured;
  }
  // Keeps reading and throwing bytes away until the stream ends or fails.
  while (true) {
    Result<size_t> read = worker.cmd->Read(platform::ChildStream::kStderr, buffer);
    if (!read || *read == 0) break;
  }
}

void RunExitSteps(App& app, AgentWorkerProcess& worker) {
  // The output reader only gets here after standard output has ended; this waits for the child
  // itself to exit.
  worker.exitStatus = worker.cmd->Wait();
  // Joining the error reader first makes the captured error output complete before any exit text
  // is built from it.
  if (worker.stderrThread.joinable()) worker.stderrThread.join();
  if (worker.proxyServer) worker.proxyServer->Stop();
  (void)platform::RemoveTree(worker.tempAgentDir);
  // Every command still waiting for an answer, such as a session switch, receives this error
  // instead of waiting out its limit.
  failPendingWaiters(worker, Error("Olvi Agent worker exited"));
  // Ending the run comes before the done signal: whoever waits for it (shutdown) may then
  // release the service object.
  endRunOfExitedWorker(app, worker);
  worker.RaiseDone();
}

void ReadWorkerOutput(App& app, std::shared_ptr<AgentWorkerProcess> worker) {
  platform::LineOptions options;
  options.maxBytes = 0;
  (void)worker->cmd->ReadLines(platform::ChildStream::kStdout, options, [&](std::string_view line) {
    std::string_view trimmed = TrimSpace(line);
    // Each line is trimmed first, and blank lines never reach the handler.
    if (!trimmed.empty()) handlePiRpcLine(app, *worker, trimmed);
  });
  // Marked before the exit steps, so agentWorkerEnded can treat the worker as going away while
  // those steps run.
  worker->going = true;
  RunExitSteps(app, *worker);
}

struct PreparedFolders {
  fs::path workspace;
  fs::path templates;
};

Result<PreparedFolders> PrepareFolders() {
  Result<fs::path> workspace = EnsureAgentWorkspaceDir();
  if (!workspace) return Fail(workspace.error());
  fs::path templates = DataRoot() / "templates";
  if (Status made = platform::MakeDirs(templates); !made) {
    return Fail("failed to prepare Brevault templates directory", made.error());
  }
  return PreparedFolders{*workspace, templates};
}

}  // namespace

// Only the first result is kept; any later Deliver for the same waiter is ignored.
void AgentCommandWaiter::Deliver(Status result) {
  {
    std::lock_guard lock(mu_);
    if (result_) return;
    result_ = std::move(result);
  }
  cv_.notify_all();
}

std::optional<Status> AgentCommandWaiter::WaitUntil(std::chrono::steady_clock::time_point until,
                                                    const std::function<bool()>& stop) {
  std::unique_lock lock(mu_);
  // The predicate is checked on every wake with mu_ held, so a result or a true stop ends the wait
  // even after a spurious wake.
  cv_.wait_until(lock, until, [&] { return result_.has_value() || stop(); });
  return result_;
}

void AgentCommandWaiter::Wake() {
  { std::lock_guard lock(mu_); }
  cv_.notify_all();
}

bool AgentWorkerProcess::Done() {
  std::lock_guard lock(doneMu_);
  return done_;
}

bool AgentWorkerProcess::WaitDone(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMu_);
  return doneCv_.wait_for(lock, timeout, [&] { return done_; });
}

void AgentWorkerProcess::WaitDone() {
  std::unique_lock lock(doneMu_);
  doneCv_.wait(lock, [&] { return done_; });
}

void AgentWorkerProcess::RaiseDone() {
  {
    std::lock_guard lock(doneMu_);
    done_ = true;
  }
  doneCv_.notify_all();
  // The waiters are copied out under responseWaitMu and woken after it is released. Each wait's
  // stop check then sees Done() as true.
  std::vector<std::shared_ptr<AgentCommandWaiter>> waiting;
  {
    std::lock_guard lock(responseWaitMu);
    for (auto& [id, waiter] : responseWaiters) waiting.push_back(waiter);
  }
  for (auto& waiter : waiting) waiter->Wake();
}

std::vector<std::string> buildAgentWorkerEnv(const std::string& baseURL, const std::string& token,
                                             const std::string& modelID,
                                             const fs::path& workspaceDir, const fs::path& agentDir,
                                             const fs::path& templatesDir) {
  std::vector<std::string> env = platform::EssentialEnvironment();
  // Both spellings are set, so loopback traffic to the bridge skips any proxy whichever variable
  // the child reads.
  env.push_back("NO_PROXY=127.0.0.1,localhost");
  env.push_back("no_proxy=127.0.0.1,localhost");
  env.push_back("OLVI_LLM_BASE_URL=" + baseURL);
  env.push_back("OLVI_LLM_TOKEN=" + token);
  env.push_back("OLVI_MODEL_ID=" + modelID);
  env.push_back("OLVI_WORKSPACE_DIR=" + workspaceDir.string());
  env.push_back("OLVI_AGENT_DIR=" + agentDir.string());
  env.push_back("OLVI_TEMPLATES_DIR=" + templatesDir.string());
  return env;
}

Result<std::shared_ptr<AgentWorkerProcess>> startAgentWorker(App& app) {
  Result<AgentWorkerCommand> command = ResolveCommand(app);
  if (!command) return Fail(command.error());
  // A new token for each worker, given both to the bridge and to the child's environment.
  std::string token = RandomHexToken(32);
  Result<PreparedFolders> folders = PrepareFolders();
  if (!folders) return Fail(folders.error());

  Result<std::unique_ptr<AgentBridgeServer>> bridge = StartBridge(app, token, folders->workspace);
  if (!bridge) return Fail(bridge.error());
  auto worker = std::make_shared<AgentWorkerProcess>();
  worker->proxyServer = std::move(*bridge);
  worker->proxyBaseURL = worker->proxyServer->BaseUrl();
  worker->proxyToken = token;

  // A service killed while its worker ran could not remove its runtime folder: the next worker
  // takes those down.
  platform::RemoveEndedMakersTempFolders(kAgentDirPrefix);
  Result<fs::path> agentDir = platform::MakeOwnedTempDir(kAgentDirPrefix);
  if (!agentDir) {
    worker->proxyServer->Stop();
    return Fail("failed to prepare Olvi Agent runtime directory", agentDir.error());
  }
  worker->tempAgentDir = *agentDir;

  platform::Command child{
      .program = command->program,
      .args = command->args,
      .env = buildAgentWorkerEnv(worker->proxyBaseURL, token, std::string(kDefaultAgentModel),
                                 folders->workspace, *agentDir, folders->templates),
      .workingDir = folders->workspace.string()};
  Result<std::unique_ptr<platform::ChildProcess>> started = platform::ChildProcess::Start(child);
  if (!started) {
    // Each failure after the bridge has started stops it, and removes the temporary folder once
    // that exists, before returning.
    worker->proxyServer->Stop();
    (void)platform::RemoveTree(*agentDir);
    return Fail("failed to start Olvi Agent Pi worker", started.error());
  }
  worker->cmd = std::move(*started);
  // The error thread holds a raw pointer; that is enough because RunExitSteps joins it. The
  // detached output thread holds a shared_ptr copy, which keeps the worker alive until the exit
  // steps finish.
  worker->stderrThread = std::thread([raw = worker.get()] { CaptureStderr(*raw); });
  std::thread(ReadWorkerOutput, std::ref(app), worker).detach();
  return worker;
}

Result<std::shared_ptr<AgentWorkerProcess>> ensureAgentWorker(App& app) {
  AgentState& agent = app.agent;
  {
    std::lock_guard lock(agent.agentMu);
    // A worker that has raised its done signal is not reused; a new one is started in its place.
    if (agent.agentWorker && !agent.agentWorker->Done()) return agent.agentWorker;
  }
  // Started outside the agent lock, so the slow start does not block other holders of that lock.
  Result<std::shared_ptr<AgentWorkerProcess>> started = startAgentWorker(app);
  if (!started) return started;
  std::shared_ptr<AgentWorkerProcess> installed;
  {
    std::lock_guard lock(agent.agentMu);
    // Checked again after the start: if another caller installed a live worker meanwhile, this one
    // is closed and the installed one returned, so only one worker is current.
    if (!agent.agentWorker || agent.agentWorker->Done()) {
      agent.agentWorker = *started;
      return *started;
    }
    installed = agent.agentWorker;
  }
  closeAgentWorker(**started);
  return installed;
}

Status sendCommand(AgentWorkerProcess& worker, const Json& command) {
  // The whole line, newline included, is written under stdinMu, so lines from concurrent senders
  // never interleave.
  std::string line = WriteJsonCompact(command) + "\n";
  std::lock_guard lock(worker.stdinMu);
  Status written = worker.cmd->Write(line);
  // A failed write marks the worker as going away.
  if (!written) worker.going = true;
  return written;
}

Status sendSwitchSession(AgentWorkerProcess& worker, const std::string& id,
                         const fs::path& sessionPath, std::chrono::milliseconds limit) {
  auto waiter = std::make_shared<AgentCommandWaiter>();
  auto forget = [&] {
    std::lock_guard lock(worker.responseWaitMu);
    worker.responseWaiters.erase(id);
  };
  {
    std::lock_guard lock(worker.responseWaitMu);
    // Registered before the command is sent, so an answer that comes back at once still finds its
    // waiter.
    worker.responseWaiters[id] = waiter;
  }
  Json command = {{"id", id}, {"type", "switch_session"}, {"sessionPath", sessionPath.string()}};
  if (Status sent = sendCommand(worker, command); !sent) {
    forget();
    return sent;
  }
  auto until = std::chrono::steady_clock::now() + limit;
  // The wait ends on the answer, at the deadline, or when the done signal is raised, because
  // RaiseDone wakes every registered waiter.
  std::optional<Status> result = waiter->WaitUntil(until, [&] { return worker.Done(); });
  // The entry is removed in every case, so an answer that arrives late finds nothing.
  forget();
  if (result) return *result;
  if (worker.Done()) return Fail("Olvi Agent worker exited while switching session");
  return Fail("timed out waiting for Olvi Agent session switch");
}

void resolveWaiter(AgentWorkerProcess& worker, const std::string& id, Status result) {
  std::shared_ptr<AgentCommandWaiter> waiter;
  {
    std::lock_guard lock(worker.responseWaitMu);
    auto it = worker.responseWaiters.find(id);
    if (it == worker.responseWaiters.end()) return;
    // Taken out of the map under the lock and delivered after it is released, so a second answer
    // with the same id is dropped.
    waiter = std::move(it->second);
    worker.responseWaiters.erase(it);
  }
  waiter->Deliver(std::move(result));
}

void failPendingWaiters(AgentWorkerProcess& worker, const Error& error) {
  std::map<std::string, std::shared_ptr<AgentCommandWaiter>> waiting;
  {
    std::lock_guard lock(worker.responseWaitMu);
    // The swap empties the map in one step; waiters registered after it are not failed here.
    waiting.swap(worker.responseWaiters);
  }
  for (auto& [id, waiter] : waiting) waiter->Deliver(std::unexpected(error));
}

std::string stderrString(AgentWorkerProcess& worker) {
  std::lock_guard lock(worker.stderrMu);
  return std::string(TrimSpace(worker.stderrBuf));
}

std::string agentWorkerExitText(AgentWorkerProcess& worker) {
  std::string captured = stderrString(worker);
  // Order of preference: captured error output first, then the exit status, then a plain sentence
  // when neither is known.
  if (!captured.empty()) return "Olvi Agent worker exited unexpectedly: " + captured;
  if (!worker.exitStatus) return "Olvi Agent worker exited unexpectedly.";
  return "Olvi Agent worker exited unexpectedly (" + worker.exitStatus->Describe() + ").";
}

bool agentWorkerEnded(AgentWorkerProcess& worker, std::chrono::milliseconds grace) {
  // When going is false this returns false at once without waiting. When it is set, this waits up
  // to grace for the exit steps to raise the done signal.
  return worker.going.load() && worker.WaitDone(grace);
}

void closeAgentWorker(AgentWorkerProcess& worker, std::chrono::milliseconds grace) {
  // If stdinMu can be taken within grace, closing standard input lets the worker end by itself,
  // and nothing is killed when it does so within grace.
  if (worker.stdinMu.try_lock_for(grace)) {
    worker.cmd->CloseStdin();
    worker.stdinMu.unlock();
    if (worker.WaitDone(grace)) return;
  }
  // Otherwise the child is killed, and the wait has no limit because only the exit steps raise the
  // done signal.
  worker.cmd->Kill();
  worker.WaitDone();
}

}  // namespace brevault
