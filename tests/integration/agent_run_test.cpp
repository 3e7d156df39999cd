// The run lifecycle against a scripted stand-in for the worker (tests/fixtures/fake-olvi-worker).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <latch>
#include <thread>

#include "agent/agent_chat_store.h"
#include "agent/agent_run.h"
#include "agent/agent_run_status.h"
#include "agent/agent_worker.h"
#include "app/app.h"
#include "app/events.h"
#include "common/text.h"
#include "platform/credentials.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/agent_run_events.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

// Path of the scripted worker executable under the source tree; the fixture's resolveWorkerCommand
// hook hands it out with no arguments.
constexpr const char* kFakeWorker = BREVAULT_SOURCE_DIR "/tests/fixtures/fake-olvi-worker";

// Returned by the startBridge hook so that no bridge server starts;
// TheWorkerGetsOnlyItsOwnEnvironment expects this BaseUrl in OLVI_LLM_BASE_URL, and Stop does
// nothing.
class FakeBridge : public AgentBridgeServer {
 public:
  std::string BaseUrl() const override { return "http://127.0.0.1:9/llm"; }
  void Stop() override {}
};

using testing::RunEvents;

// Swaps the global credential loader and the App's agent hooks for the length of each test;
// events_ collects every emitted event, and home_ roots all workspace, session and template paths.
class AgentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole store is saved so TearDown can put it back; otherwise the loader below, which
    // captures this, would outlive the fixture.
    savedCredentials_ = platform::credentials;
    // Only the "Brevault-AgentApiKey" target resolves, and only while apiKey_ is non-empty;
    // StartRefusals edits apiKey_ between calls and expects a blank-only key to be refused by the
    // code under test.
    platform::credentials.load = [this](const std::string& target) -> Result<std::string> {
      if (target != "Brevault-AgentApiKey" || apiKey_.empty()) return Fail("not found");
      return apiKey_;
    };
    app_.agent.startBridge = [](App&, const std::string&, const std::filesystem::path&)
        -> Result<std::unique_ptr<AgentBridgeServer>> { return std::make_unique<FakeBridge>(); };
    // Counts each worker launch; tests read the count to tell a reused worker (1 after two runs)
    // from a replaced one (2 after a death).
    app_.agent.resolveWorkerCommand = [this]() -> Result<AgentWorkerCommand> {
      ++workersStarted_;
      return AgentWorkerCommand{kFakeWorker, {}};
    };
  }
  void TearDown() override {
    // Shutdown runs while the hooks that capture this are still installed, and before the
    // credential loader is restored.
    EXPECT_TRUE(ShutdownAgent(app_));
    platform::credentials = savedCredentials_;
  }

  // Starts a run and waits for its end event.
  std::pair<std::string, Json> Run(const std::string& chatId, const std::string& scenario) {
    // An empty run id lets the agent pick one ("agent-run-1" on the first run), and the
    // "scenario:" message selects the worker's script; EXPECT rather than ASSERT is used because
    // this helper must return a value.
    Result<std::string> runId = StartAgentRun(app_, chatId, "", "scenario:" + scenario);
    EXPECT_TRUE(runId) << runId.error().message();
    return events_.WaitForEnd(runId.value_or(""));
  }

  // Parses the JSON-lines log that the worker writes in the default workspace, one command per
  // line; a missing log yields an empty list, which StopBeforeThePromptIsSentSendsNoPrompt relies
  // on.
  std::vector<Json> WorkerCommands() {
    Result<std::string> log =
        platform::ReadFile(home_.root() / "agent-workspace" / "default" / "worker-commands.jsonl");
    std::vector<Json> commands;
    if (!log) return commands;
    for (const std::string& line : SplitLines(*log)) commands.push_back(Json::parse(line));
    return commands;
  }

  // Lists the store afresh on each call and returns the newest message of that chat, or a
  // default-built message if the chat is absent or has none.
  AgentChatMessage LastMessage(const std::string& chatId) {
    std::vector<AgentChat> chats = ListAgentChats(app_).value();
    for (const AgentChat& chat : chats) {
      if (chat.id == chatId && !chat.messages.empty()) return chat.messages.back();
    }
    return {};
  }

  testing::ScopedDataHome home_;
  RunEvents events_;
  App app_;
  std::string apiKey_ = "sk-test";
  // Atomic because the hook can run on another thread, as StopBeforeThePromptIsSentSendsNoPrompt
  // shows by blocking it while the test thread goes on.
  std::atomic<int> workersStarted_ = 0;
  platform::CredentialStore savedCredentials_;
};

TEST_F(AgentRunTest, ATextTurnSwitchesTheSessionRecordsTheAnswerAndReportsUsage) {
  auto [end, payload] = Run("chat-one", "text");
  ASSERT_EQ(end, "agent:done") << payload.dump();
  std::string runId = payload["runId"].get<std::string>();
  EXPECT_EQ(runId, "agent-run-1");
  // Each event carries the run's sequence number, counting from 1 over all of that run's events.
  EXPECT_EQ(events_.OfRun(runId),
            (std::vector<std::string>{"agent:text-delta 1", "agent:text-delta 2", "agent:done 3"}));
  // Usage is not among the run's numbered events, so it is awaited by name.
  Json usage = events_.WaitFor("agent:usage");
  EXPECT_EQ(usage["chatId"], "chat-one");
  EXPECT_EQ(usage["percent"], 25.0);

  std::vector<AgentChat> chats = ListAgentChats(app_).value();
  ASSERT_EQ(chats.size(), 1u);
  // The chat title is taken from the first user message.
  EXPECT_EQ(chats[0].title, "scenario:text");
  ASSERT_EQ(chats[0].messages.size(), 2u);
  EXPECT_EQ(chats[0].messages[1].text, "Hello world");
  // The stored answer's id is the run id with "-assistant" appended.
  EXPECT_EQ(chats[0].messages[1].id, "agent-run-1-assistant");

  // Commands in order: the switch to the chat's session file (counter 2), then the prompt with
  // the run's number; a second prompt for the same chat does not switch again.
  auto [end2, payload2] = Run("chat-one", "reasoning");
  EXPECT_EQ(end2, "agent:done");
  std::vector<Json> commands = WorkerCommands();
  // Expected log: switch, prompt-1, a stats request, then prompt-3 for the second run, with no
  // second switch before it.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands[0]["type"], "switch_session");
  EXPECT_EQ(commands[0]["id"], "switch-session-2");
  EXPECT_EQ(commands[0]["sessionPath"],
            (home_.root() / "agent-sessions" / "chat-one.jsonl").string());
  EXPECT_EQ(commands[1],
            (Json{{"id", "prompt-1"}, {"type", "prompt"}, {"message", "scenario:text"}}));
  EXPECT_EQ(commands[2]["type"], "get_session_stats");
  EXPECT_EQ(commands[3]["id"], "prompt-3");
  // Both runs were served by one worker.
  EXPECT_EQ(workersStarted_.load(), 1);
  EXPECT_EQ(LastMessage("chat-one").parts.at(0).type, "reasoning");
}

TEST_F(AgentRunTest, TheWorkerGetsOnlyItsOwnEnvironment) {
  // Set in this process before the run, so its absence from the worker's environment shows that
  // variables are not inherited.
  setenv("BREVAULT_AGENT_TEST_SECRET", "leak", 1);
  ASSERT_EQ(Run("", "text").first, "agent:done");
  unsetenv("BREVAULT_AGENT_TEST_SECRET");
  std::filesystem::path workspace = home_.root() / "agent-workspace" / "default";
  Json written = Json::parse(platform::ReadFile(workspace / "worker-env.json").value());
  Json env = written["env"];
  EXPECT_EQ(written["cwd"], workspace.string());
  EXPECT_FALSE(env.contains("BREVAULT_AGENT_TEST_SECRET"));
  EXPECT_EQ(env["NO_PROXY"], "127.0.0.1,localhost");
  EXPECT_EQ(env["no_proxy"], "127.0.0.1,localhost");
  EXPECT_EQ(env["OLVI_LLM_BASE_URL"], "http://127.0.0.1:9/llm");
  // Only the token's length of 64 characters is checked, not its value.
  EXPECT_EQ(env["OLVI_LLM_TOKEN"].get<std::string>().size(), 64u);
  EXPECT_EQ(env["OLVI_MODEL_ID"], "deepseek/deepseek-v4.1-flash-1017");
  EXPECT_EQ(env["OLVI_WORKSPACE_DIR"], workspace.string());
  EXPECT_EQ(env["OLVI_TEMPLATES_DIR"], (home_.root() / "templates").string());
  EXPECT_TRUE(env["OLVI_AGENT_DIR"].get<std::string>().find("brevault-olvi-agent-") !=
              std::string::npos);
  // Our search path is passed on (a python3 shim may put its own folders in front).
  EXPECT_NE(env["PATH"].get<std::string>().find(std::getenv("PATH")), std::string::npos);
  // A run without a chat records nothing and never switches.
  EXPECT_TRUE(ListAgentChats(app_).value().empty());
  // With no chat id, the first command written is the prompt itself.
  EXPECT_EQ(WorkerCommands().at(0)["type"], "prompt");
}

// A service killed while its worker ran leaves the worker's runtime folder in the temporary
// folder; the next worker takes it down, and leaves the folder of a process that still runs.
TEST_F(AgentRunTest, TheNextWorkerRemovesTheRuntimeFolderOfAKilledService) {
  testing::TempDir temp;
  // TMPDIR points at a private folder so that the worker's runtime folders, and the two planted
  // below, share one place.
  testing::ScopedEnv tempFolder("TMPDIR", temp.path().c_str());
  // The folder name holds a process id: one that has ended marks an orphan, while the test's
  // parent process is still running.
  long endedId = testing::EndedProcessId();
  std::filesystem::path killed =
      temp.path() / ("brevault-olvi-agent-" + std::to_string(endedId) + "-0123456789");
  std::filesystem::path running =
      temp.path() / ("brevault-olvi-agent-" + std::to_string(getppid()) + "-0123456789");
  for (const auto& folder : {killed, running}) {
    std::filesystem::create_directories(folder / "skills");
    ASSERT_TRUE(platform::WriteFile(folder / "skills" / "Scripts.md", "skill"));
  }

  ASSERT_EQ(Run("", "text").first, "agent:done");
  EXPECT_FALSE(std::filesystem::exists(killed));
  EXPECT_TRUE(std::filesystem::exists(running / "skills" / "Scripts.md"));
  // Shuts the worker down while the overridden TMPDIR and the temporary folder are still in place,
  // before they go out of scope ahead of TearDown.
  EXPECT_TRUE(ShutdownAgent(app_));
}

TEST_F(AgentRunTest, ApprovedAndRefusedToolCalls) {
  // An explicit run id ("run-a") is used as given.
  Result<std::string> first = StartAgentRun(app_, "chat-tools", "run-a", "scenario:approval");
  ASSERT_TRUE(first);
  Json request = events_.WaitFor("agent:tool-approval-request");
  EXPECT_EQ(request["input"]["command"], "Remove-Item C:\\temp");
  // A page that lost the events finds the run and the approval it waits for.
  AgentRunStatus status = GetActiveAgentRun(app_);
  EXPECT_EQ(status.runId, "run-a");
  EXPECT_EQ(status.chatId, "chat-tools");
  EXPECT_EQ(status.state, "streaming");
  // seq 2 matches the two events so far: tool-input-available 1 and tool-approval-request 2.
  EXPECT_EQ(status.seq, 2u);
  ASSERT_EQ(status.pendingApprovals.size(), 1u);
  EXPECT_EQ(status.pendingApprovals[0].approvalId, request["approvalId"]);
  EXPECT_EQ(status.pendingApprovals[0].input, request["input"]);
  // Answers with the approval id from the status rather than the event, so the recovered status
  // alone is enough to resume.
  ASSERT_TRUE(RespondAgentToolApproval(app_, status.pendingApprovals[0].approvalId, true, ""));
  ASSERT_EQ(events_.WaitForEnd("run-a").first, "agent:done");
  EXPECT_EQ(events_.WaitFor("agent:tool-output")["output"], "removed");
  EXPECT_EQ(
      events_.OfRun("run-a"),
      (std::vector<std::string>{"agent:tool-input-available 1", "agent:tool-approval-request 2",
                                "agent:tool-output 3", "agent:text-delta 4", "agent:done 5"}));
  EXPECT_EQ(LastMessage("chat-tools").parts.at(0).state, "output-available");

  ASSERT_TRUE(StartAgentRun(app_, "chat-tools", "run-b", "scenario:approval"));
  // Index 1 asks for the second such event, since events_ still holds the one from run-a.
  Json second = events_.WaitFor("agent:tool-approval-request", 1);
  ASSERT_TRUE(
      RespondAgentToolApproval(app_, second["approvalId"].get<std::string>(), false, "not now"));
  ASSERT_EQ(events_.WaitForEnd("run-b").first, "agent:done");
  Json denied = events_.WaitFor("agent:tool-output", 1);
  EXPECT_EQ(denied["denied"], true);
  EXPECT_EQ(denied["reason"], "not now");
  AgentChatMessagePart part = LastMessage("chat-tools").parts.at(0);
  EXPECT_EQ(part.state, "output-denied");
  // A refusal ends the part as denied without recording an error text.
  EXPECT_TRUE(part.errorText.empty());
}

TEST_F(AgentRunTest, StoppingAndShuttingDown) {
  // The hang scenario sends one text delta, then keeps the run open until it is stopped.
  Result<std::string> runId = StartAgentRun(app_, "chat-stop", "", "scenario:hang");
  ASSERT_TRUE(runId);
  events_.WaitFor("agent:text-delta");
  // Only one run may be active at a time, even for a different chat.
  EXPECT_EQ(StartAgentRun(app_, "chat-other", "", "hi").error().message(),
            "an Olvi Agent response is already in progress");
  EXPECT_EQ(DeleteAgentChat(app_, "chat-stop").error().message(),
            "cannot delete a chat while a response is in progress");
  ASSERT_TRUE(StopAgentRun(app_));
  auto [end, payload] = events_.WaitForEnd(*runId);
  EXPECT_EQ(end, "agent:done");
  EXPECT_EQ(payload["stopped"], true);
  EXPECT_EQ(LastMessage("chat-stop").status, "cancelled");
  // A stopped run keeps its partial text with status "cancelled", unlike failed runs, which record
  // no answer.
  EXPECT_EQ(LastMessage("chat-stop").text, "Working");

  // Shutdown ends a running response as stopped and leaves no worker behind.
  Result<std::string> hanging = StartAgentRun(app_, "chat-stop", "", "scenario:hang");
  ASSERT_TRUE(hanging);
  events_.WaitFor("agent:text-delta", 1);
  ASSERT_TRUE(ShutdownAgent(app_));
  auto [shutEnd, shutPayload] = events_.WaitForEnd(*hanging);
  EXPECT_EQ(shutEnd, "agent:done");
  EXPECT_EQ(shutPayload["stopped"], true);
  // agentMu is held while reading the agent's fields, because the agent's own threads also touch
  // them.
  std::lock_guard lock(app_.agent.agentMu);
  EXPECT_FALSE(app_.agent.agentWorker);
  EXPECT_FALSE(app_.agent.agentRunActive);
}

TEST_F(AgentRunTest, StopBeforeThePromptIsSentSendsNoPrompt) {
  // resolving signals that the hook has been entered; release holds it there until the stop has
  // been requested.
  std::latch resolving(1), release(1);
  app_.agent.resolveWorkerCommand = [&]() -> Result<AgentWorkerCommand> {
    resolving.count_down();
    release.wait();
    return AgentWorkerCommand{kFakeWorker, {}};
  };
  Result<std::string> runId = StartAgentRun(app_, "", "", "scenario:text");
  ASSERT_TRUE(runId);
  resolving.wait();
  // The run reports "preparing" while the worker command is still being resolved.
  EXPECT_EQ(GetActiveAgentRun(app_).state, "preparing");
  ASSERT_TRUE(StopAgentRun(app_));  // no worker yet: nothing to write
  EXPECT_TRUE(GetActiveAgentRun(app_).stopRequested);
  release.count_down();
  auto [end, payload] = events_.WaitForEnd(*runId);
  EXPECT_EQ(end, "agent:done");
  EXPECT_EQ(payload["stopped"], true);
  // seq 1 means the done event is the run's only event: no text was streamed.
  EXPECT_EQ(payload["seq"], 1);
  ASSERT_TRUE(ShutdownAgent(app_));
  // No command of any kind was written to a worker.
  EXPECT_TRUE(WorkerCommands().empty());
}

TEST_F(AgentRunTest, FailuresEndTheRunWithAClearError) {
  struct Case {
    std::string chatId;
    std::string scenario;
    std::string error;
  };
  // Each case names its own chat, so session files do not collide; the "die" case expects the full
  // 16384 characters of the worker's output in the message.
  const Case cases[] = {
      {"chat-cut", "cutoff", "stream ended unexpectedly"},
      {"chat-refused", "refuse", "worker is busy"},
      {"broken-chat", "text", "Failed to switch Olvi Agent session: session file is damaged"},
      {"chat-die", "die", "Olvi Agent worker exited unexpectedly: " + std::string(16384, 'E')},
      {"chat-garbage", "garbage", ""},  // garbage lines are skipped: the turn succeeds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // Runs go one after another; after a failure the next case still starts, because each run has
    // ended before Run returns.
    auto [end, payload] = Run(c.chatId, c.scenario);
    if (c.error.empty()) {
      EXPECT_EQ(end, "agent:done");
      EXPECT_EQ(LastMessage(c.chatId).text, "Still fine!");
      continue;
    }
    EXPECT_EQ(end, "agent:error");
    EXPECT_EQ(payload["error"], c.error);
    // The user's message stays; no partial answer is recorded.
    EXPECT_EQ(LastMessage(c.chatId).role, "user");
  }
  // The worker that died was replaced by a fresh one for the next run.
  EXPECT_EQ(workersStarted_.load(), 2);
}

// A worker that dies at once (a missing setting, a missing library) fails the first command
// written to it, or exits while it waits; either way the user reads what the worker said.
TEST_F(AgentRunTest, AWorkerThatDiesAtStartSaysWhy) {
  const std::string said = "olvi-worker: missing environment variable OLVI_MODEL_ID";
  struct Case {
    std::string chatId;  // with a chat the first command is the session switch, else the prompt
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"chat-start", "echo '" + said + "' >&2; exit 2",
       "Olvi Agent worker exited unexpectedly: " + said},
      {"", "echo '" + said + "' >&2; exit 2", "Olvi Agent worker exited unexpectedly: " + said},
      {"chat-silent", "exit 4", "Olvi Agent worker exited unexpectedly (exit status 4)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Replaces the launch with a shell script that exits at once, optionally printing the given
    // line to standard error first.
    app_.agent.resolveWorkerCommand = [&]() -> Result<AgentWorkerCommand> {
      return AgentWorkerCommand{"/bin/sh", {"-c", c.script}};
    };
    // The death races the first write; every order must read the same.
    for (int attempt = 0; attempt < 3; ++attempt) {
      // Each attempt needs a new worker, since the previous one has exited.
      auto [end, payload] = Run(c.chatId, "text");
      EXPECT_EQ(end, "agent:error");
      EXPECT_EQ(payload["error"], c.error) << "attempt " << attempt;
    }
  }
}

TEST_F(AgentRunTest, StartRefusals) {
  // A message of only whitespace is refused before any run starts.
  EXPECT_EQ(StartAgentRun(app_, "", "", "  ").error().message(), "message cannot be empty");
  // A dot is not allowed in a chat id, which also names the chat's session file.
  EXPECT_EQ(StartAgentRun(app_, "bad.id", "", "hi").error().message(),
            "chat ID contains invalid characters");
  apiKey_ = "   ";
  EXPECT_EQ(StartAgentRun(app_, "", "", "hi").error().message(),
            "Olvi Agent API key is not configured. Add your OpenRouter API key in Settings.");
  apiKey_ = "sk";
  // A failing hook does not fail StartAgentRun; the error arrives later as the run's agent:error
  // event, because the worker command is resolved after the start returns.
  app_.agent.resolveWorkerCommand = []() -> Result<AgentWorkerCommand> {
    return Fail(
        "Olvi Agent worker binary not found. Build it with `cd agent-worker && bun run build`.");
  };
  auto [end, payload] = Run("", "text");
  EXPECT_EQ(end, "agent:error");
  EXPECT_EQ(
      payload["error"],
      "Olvi Agent worker binary not found. Build it with `cd agent-worker && bun run build`.");
  // Stopping with no active run counts as success.
  EXPECT_TRUE(StopAgentRun(app_));  // idle: nothing to stop
  EXPECT_EQ(RespondAgentToolApproval(app_, "x", true, "").error().message(),
            "no active Olvi Agent run is waiting for approval");
  EXPECT_EQ(GetDefaultAgentModel(app_), "deepseek/deepseek-v4.1-flash-1017");
}

TEST_F(AgentRunTest, SessionSwitchWaitsEndOnTimeOutOrExit) {
  // Gets a worker directly, with no run in progress, to exercise session switches on their own.
  std::shared_ptr<AgentWorkerProcess> worker = ensureAgentWorker(app_).value();
  // With no reply within 200 milliseconds, the switch fails with a timeout.
  Status timedOut = sendSwitchSession(*worker, "switch-session-90", "/x/ignored-1.jsonl",
                                      std::chrono::milliseconds(200));
  EXPECT_EQ(timedOut.error().message(), "timed out waiting for Olvi Agent session switch");
  EXPECT_TRUE(sendSwitchSession(*worker, "switch-session-91", "/x/chat.jsonl"));
  // Timed-out and answered switches both leave no response waiter behind.
  EXPECT_TRUE(worker->responseWaiters.empty());

  // Closing from another thread races with the send, so the accepted errors cover an exit seen
  // before the wait, an exit seen during the wait, and a failed write.
  std::thread closer([&] { closeAgentWorker(*worker); });
  Status afterExit = sendSwitchSession(*worker, "switch-session-92", "/x/ignored-2.jsonl");
  closer.join();
  ASSERT_FALSE(afterExit);
  EXPECT_TRUE(afterExit.error().message() == "Olvi Agent worker exited" ||
              afterExit.error().message() == "Olvi Agent worker exited while switching session" ||
              afterExit.error().message().starts_with("write"))
      << afterExit.error().message();
}

}  // namespace
}  // namespace brevault
