// The assistant end to end: the service, the real bridge and the carried worker program, against
// a fake language-model server on the loopback interface. One worker serves every test, as one
// serves every chat in the program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "agent/agent_bridge_settings.h"
#include "agent/agent_chat_store.h"
#include "agent/agent_run.h"
#include "app/app.h"
#include "common/password_masking.h"
#include "library/scripts.h"
#include "platform/credentials.h"
#include "platform/file_system.h"
#include "support/agent_run_events.h"
#include "support/fake_model_server.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::RunEvents;

// Every member is static, so the data home, the fake model server, the event recorder and the App
// are built once for the whole suite. All tests therefore share one worker and one chat store, and
// they stay apart only by using distinct chat ids.
class AgentWorkerTest : public ::testing::Test {
 protected:
  // The credential store is replaced before the App exists. A lookup of "Brevault-AgentApiKey"
  // returns a fixed test key and any other target fails. The original store is kept in
  // savedCredentials_ and put back at the end of TearDownTestSuite.
  static void SetUpTestSuite() {
    savedCredentials_ = platform::credentials;
    platform::credentials.load = [](const std::string& target) -> Result<std::string> {
      if (target != "Brevault-AgentApiKey") return Fail("not found");
      return std::string("sk-test");
    };
    // The helpers are created in this order and deleted in the reverse order in TearDownTestSuite,
    // so the App is the last one made and the first one deleted.
    home_ = new testing::ScopedDataHome();
    model_ = new testing::FakeModelServer();
    events_ = new RunEvents();
    app_ = new App();
    // The real bridge, sending upstream to the fake model; the worker is found as installed.
    app_->agent.startBridge = [](App& app, const std::string& token,
                                 const std::filesystem::path& workspace) {
      // Only the upstream URL and the loopback allowance differ from the built-in settings. The
      // bridge sends upstream to the fake server's BaseUrl, which is plain HTTP on the loopback
      // interface.
      AgentBridgeSettings settings = BuiltInAgentBridgeSettings();
      settings.upstreamBaseUrl = model_->BaseUrl();
      settings.allowPlainHttpOnLoopback = true;
      return startAgentBridgeWithSettings(app, token, workspace, settings);
    };
  }
  static void TearDownTestSuite() {
    // The agent is shut down while the App and the fake model server still exist. EXPECT is used
    // rather than ASSERT so that the deletes below always run.
    EXPECT_TRUE(ShutdownAgent(*app_));
    delete app_;
    delete events_;
    delete model_;
    delete home_;
    platform::credentials = savedCredentials_;
  }

  // Starts a run and waits for the event that ends it.
  static std::pair<std::string, Json> Run(const std::string& chatId, const std::string& message,
                                          std::string* runIdOut = nullptr) {
    // If the start fails, the failure is recorded and the helper goes on with an empty run id
    // instead of returning early.
    Result<std::string> runId = StartAgentRun(*app_, chatId, "", message);
    EXPECT_TRUE(runId) << runId.error().message();
    if (runIdOut) *runIdOut = runId.value_or("");
    return events_->WaitForEnd(runId.value_or(""));
  }

  // Searches the whole list from ListAgentChats for the id. When the id is missing it records a
  // failure and returns a default chat, so the caller's later checks still run.
  static AgentChat Chat(const std::string& chatId) {
    std::vector<AgentChat> chats = ListAgentChats(*app_).value();
    for (const AgentChat& chat : chats) {
      if (chat.id == chatId) return chat;
    }
    ADD_FAILURE() << "no chat " << chatId;
    return {};
  }

  // The tool part of the last message of a chat.
  static AgentChatMessagePart ToolPart(const std::string& chatId) {
    AgentChat chat = Chat(chatId);
    // Only the last message is searched, and the first part whose type is "tool" is returned.
    for (const AgentChatMessagePart& part : chat.messages.back().parts) {
      if (part.type == "tool") return part;
    }
    ADD_FAILURE() << "no tool part in " << chatId;
    return {};
  }

  // The milliseconds from StartAgentRun to the run's first text delta.
  static double MillisecondsToFirstText(const std::string& chatId) {
    // The clock is read before StartAgentRun, so the measured time includes starting the worker
    // when none is running yet.
    RunEvents::Clock::time_point started = RunEvents::Clock::now();
    Result<std::string> runId = StartAgentRun(*app_, chatId, "", "scenario:text");
    EXPECT_TRUE(runId);
    // The time used is the stamp that RunEvents returns with the first text delta matching this
    // run id.
    auto [delta, at] = events_->WaitForWith("agent:text-delta", "runId", runId.value_or(""));
    // Waits for the run to end so that the next run on the same chat does not overlap this one.
    events_->WaitForEnd(runId.value_or(""));
    return std::chrono::duration<double, std::milli>(at - started).count();
  }

  static inline platform::CredentialStore savedCredentials_;
  static inline testing::ScopedDataHome* home_ = nullptr;
  static inline testing::FakeModelServer* model_ = nullptr;
  static inline RunEvents* events_ = nullptr;
  static inline App* app_ = nullptr;
};

TEST_F(AgentWorkerTest, TextStreamsIntoTheChatAndTheUsageArrives) {
  // Two timed runs on one chat. The first may have to start the worker and the second finds it
  // running. Both times are printed and neither is asserted.
  double cold = MillisecondsToFirstText("chat-text");
  double warm = MillisecondsToFirstText("chat-text");
  std::printf(
      "StartAgentRun to first agent:text-delta: cold start %.1f ms, running worker %.1f ms\n", cold,
      warm);

  std::string runId;
  // This is the third run on "chat-text", after the two timed ones.
  auto [end, payload] = Run("chat-text", "scenario:text", &runId);
  ASSERT_EQ(end, "agent:done") << payload.dump();
  EXPECT_FALSE(payload["stopped"].get<bool>());
  // The run's events must be exactly two text deltas and then done, numbered in the order shown,
  // with nothing in between.
  EXPECT_EQ(events_->OfRun(runId),
            (std::vector<std::string>{"agent:text-delta 1", "agent:text-delta 2", "agent:done 3"}));
  AgentChat chat = Chat("chat-text");
  // Six messages: a user message and an answer for each of the three runs on this chat.
  ASSERT_EQ(chat.messages.size(), 6u);
  EXPECT_EQ(chat.messages.back().text, "Hello, world.");
  EXPECT_EQ(chat.messages.back().status, "sent");
  // Usage is matched by chat id rather than by run id.
  Json usage = events_->WaitForWith("agent:usage", "chatId", "chat-text").first;
  EXPECT_EQ(usage["tokensUsed"], 500);
  EXPECT_EQ(usage["contextWindowTokens"], 163840);
}

TEST_F(AgentWorkerTest, TheConversationGoesOnFromItsSessionFileInANewWorker) {
  // The reasoning scenario gives an answer with two parts: reasoning first, then text.
  ASSERT_EQ(Run("chat-memory", "scenario:reasoning").first, "agent:done");
  AgentChatMessage answer = Chat("chat-memory").messages.back();
  ASSERT_EQ(answer.parts.size(), 2u);
  EXPECT_EQ(answer.parts[0].type, "reasoning");
  EXPECT_EQ(answer.parts[0].text, "Thinking it over.");
  // The message text is the text part alone; the reasoning is not in it.
  EXPECT_EQ(answer.text, "Decided.");

  // Another chat in between, then a fresh worker: the next prompt sees the earlier exchange.
  ASSERT_EQ(Run("chat-other", "scenario:text").first, "agent:done");
  // With the worker shut down, the next run needs a new worker. That worker can know the chat only
  // from what was saved, and "chat-other" ran in between.
  ASSERT_TRUE(ShutdownAgent(*app_));
  ASSERT_EQ(Run("chat-memory", "scenario:text").first, "agent:done");
  // The last request to the fake model comes from that new run. Its four messages are the system
  // prompt, the earlier prompt, the earlier answer "Decided." without its reasoning, and the new
  // prompt. Nothing from "chat-other" is in it.
  Json messages = model_->Requests().back()["messages"];
  ASSERT_EQ(messages.size(), 4u) << messages.dump();
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(messages[1]["content"], "scenario:reasoning");
  EXPECT_EQ(messages[2]["content"], "Decided.");
  EXPECT_EQ(messages[3]["content"], "scenario:text");
}

TEST_F(AgentWorkerTest, ApprovingAToolCallSavesTheScript) {
  // Started directly instead of through Run, because the run stops for approval and the test must
  // answer before it waits for the end.
  Result<std::string> started = StartAgentRun(*app_, "chat-approve", "", "scenario:tool");
  ASSERT_TRUE(started);
  auto [request, at] = events_->WaitForWith("agent:tool-approval-request", "runId", *started);
  EXPECT_EQ(request["toolName"], "save_script");
  EXPECT_EQ(request["input"]["name"], "Hello World");
  // The approvalId from the request event names the pending call; true approves it.
  ASSERT_TRUE(RespondAgentToolApproval(*app_, request["approvalId"].get<std::string>(), true, ""));

  auto [end, payload] = events_->WaitForEnd(*started);
  ASSERT_EQ(end, "agent:done") << payload.dump();
  // The script is looked up by the name the model asked for. Its content and the scripts:changed
  // event show that the tool call reached the library.
  Result<Script> saved = GetScript(*app_, "Hello World");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->scriptContent, "Write-Host 'hello'");
  EXPECT_EQ(events_->WaitFor("scripts:changed")["name"], "Hello World");
  AgentChatMessagePart tool = ToolPart("chat-approve");
  EXPECT_EQ(tool.state, "output-available");
  // The tool part's output must contain the new script's id.
  EXPECT_NE(tool.output.find(saved->id), std::string::npos) << tool.output;
  // The last message's text holds "Tool said: {", so the turn went on after the tool result came
  // back.
  EXPECT_NE(Chat("chat-approve").messages.back().text.find("Tool said: {"), std::string::npos);
}

TEST_F(AgentWorkerTest, DenyingAToolCallRecordsItDenied) {
  // Counted before the run, so the check at the end does not depend on scripts saved by earlier
  // tests such as the approval test.
  size_t scriptsBefore = ListScripts(*app_).value().size();
  Result<std::string> started = StartAgentRun(*app_, "chat-deny", "", "scenario:tool");
  ASSERT_TRUE(started);
  auto [request, at] = events_->WaitForWith("agent:tool-approval-request", "runId", *started);
  ASSERT_TRUE(RespondAgentToolApproval(*app_, request["approvalId"].get<std::string>(), false, ""));

  // A denied call still produces a tool-output event, marked denied with the fixed reason "Denied
  // by user".
  auto [output, when] = events_->WaitForWith("agent:tool-output", "runId", *started);
  EXPECT_TRUE(output["denied"].get<bool>());
  EXPECT_EQ(output["reason"], "Denied by user");
  ASSERT_EQ(events_->WaitForEnd(*started).first, "agent:done");
  EXPECT_EQ(ToolPart("chat-deny").state, "output-denied");
  EXPECT_EQ(ListScripts(*app_).value().size(), scriptsBefore);
  // The last message of the last model request is the tool result the model received for the
  // denied call.
  Json toolResult = model_->Requests().back()["messages"].back();
  EXPECT_EQ(toolResult["role"], "tool");
  EXPECT_EQ(toolResult["content"], "Error: The user denied this tool call.");
}

TEST_F(AgentWorkerTest, StoppingWhileApprovalIsAskedCancelsTheTurn) {
  Result<std::string> started = StartAgentRun(*app_, "chat-stop", "", "scenario:tool");
  ASSERT_TRUE(started);
  // The approval request shows that the run is waiting on the user when the stop is asked.
  events_->WaitForWith("agent:tool-approval-request", "runId", *started);
  // StopAgentRun takes no run id. The run still ends with agent:done, not agent:error, and its
  // payload has stopped set to true.
  ASSERT_TRUE(StopAgentRun(*app_));
  auto [end, payload] = events_->WaitForEnd(*started);
  ASSERT_EQ(end, "agent:done") << payload.dump();
  EXPECT_TRUE(payload["stopped"].get<bool>());
  EXPECT_EQ(Chat("chat-stop").messages.back().status, "cancelled");
  // The message left waiting for approval is kept as cancelled, and its tool part as output-error.
  EXPECT_EQ(ToolPart("chat-stop").state, "output-error");
}

TEST_F(AgentWorkerTest, StoppingAStreamThatSendsNothingEndsTheRunAtOnce) {
  Result<std::string> started = StartAgentRun(*app_, "chat-held", "", "scenario:held");
  ASSERT_TRUE(started);
  // The first text delta shows the stream is open before the stop; after it the held scenario
  // sends nothing more.
  events_->WaitForWith("agent:text-delta", "runId", *started);
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(StopAgentRun(*app_));
  auto [end, payload] = events_->WaitForEnd(*started);
  // The time from the stop to agent:done is printed and not asserted.
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - asked;
  ASSERT_EQ(end, "agent:done") << payload.dump();
  EXPECT_TRUE(payload["stopped"].get<bool>());
  EXPECT_EQ(Chat("chat-held").messages.back().status, "cancelled");
  std::printf("StopAgentRun to agent:done on a silent stream: %.1f ms\n", took.count());
}

TEST_F(AgentWorkerTest, ModelErrorsEndTheRunAndRecordNothing) {
  struct Case {
    std::string scenario, error;
  };
  // One scenario where the provider reports an error and one that is refused for missing
  // credentials. Each must end with agent:error, and the error must contain the given text.
  for (const Case& c :
       {Case{"error", "Provider returned error"}, Case{"refused", "No auth credentials found"}}) {
    std::string chatId = "chat-" + c.scenario;
    auto [end, payload] = Run(chatId, "scenario:" + c.scenario);
    ASSERT_EQ(end, "agent:error") << c.scenario;
    EXPECT_NE(payload["error"].get<std::string>().find(c.error), std::string::npos)
        << payload.dump();
    AgentChat chat = Chat(chatId);
    // Only the user's message is stored; a failed run leaves no answer in the chat.
    ASSERT_EQ(chat.messages.size(), 1u) << c.scenario;
    EXPECT_EQ(chat.messages[0].role, "user");
  }
}

TEST_F(AgentWorkerTest, SkillFileReadsStayOutOfTheChat) {
  std::string runId;
  auto [end, payload] = Run("chat-skill", "scenario:skill", &runId);
  ASSERT_EQ(end, "agent:done") << payload.dump();
  // Every event of the run must be a text delta or done, so reading the skill file produces no
  // tool events.
  for (const std::string& event : events_->OfRun(runId)) {
    EXPECT_TRUE(event.starts_with("agent:text-delta") || event.starts_with("agent:done")) << event;
  }
  AgentChatMessage answer = Chat("chat-skill").messages.back();
  // The skill file's heading still reaches the answer text.
  EXPECT_NE(answer.text.find("# Brevault deployment scripts"), std::string::npos) << answer.text;
  EXPECT_TRUE(answer.parts.empty());  // text alone is kept as the message text
}

// A template the assistant reads reaches the model, the session, the chat and its events
// without its account passwords; the files that keep the chat are the owner's alone.
TEST_F(AgentWorkerTest, TemplatePasswordsNeverLeaveForTheModel) {
  // The template, with a known password, is written straight into the data home's templates folder
  // without going through the app.
  std::filesystem::path templates = home_->root() / "templates";
  ASSERT_TRUE(platform::MakeDirs(templates));
  ASSERT_TRUE(platform::WriteFile(
      templates / "Office.json",
      R"({"name": "Office", "accounts": [{"username": "admin", "password": "S3cret-pw"}]})"));

  std::string runId;
  auto [end, payload] = Run("chat-template", "scenario:template", &runId);
  ASSERT_EQ(end, "agent:done") << payload.dump();
  Json output = events_->WaitForWith("agent:tool-output", "runId", runId).first;
  // The tool output in the event stream has kHiddenPasswordMarker where the password was.
  EXPECT_NE(output["output"].get<std::string>().find(kHiddenPasswordMarker), std::string::npos)
      << output.dump();
  // Every request the fake model has received in the suite is searched, not only the last one.
  for (const Json& request : model_->Requests()) {
    EXPECT_EQ(request.dump().find("S3cret-pw"), std::string::npos);
  }
  std::filesystem::path chats = home_->root() / "agent-chats" / "chats.json";
  std::filesystem::path session = home_->root() / "agent-sessions" / "chat-template.jsonl";
  // Both the chat store and this chat's session file must lack the password. Lstat is used so that
  // a symbolic link is not followed.
  for (const std::filesystem::path& kept : {chats, session}) {
    SCOPED_TRACE(kept.string());
    EXPECT_EQ(platform::ReadFile(kept).value().find("S3cret-pw"), std::string::npos);
    // mode & 0777 keeps only the permission bits; 0600 means read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(platform::Lstat(kept).value().mode & 0777, 0600u);
  }
  EXPECT_NE(ToolPart("chat-template").output.find(kHiddenPasswordMarker), std::string::npos);
}

// A chat that outgrows the model's window goes on: the oldest tool result is left out of what
// the model is sent, with a marker in its place, and stays in the session.
TEST_F(AgentWorkerTest, ALongChatLeavesOldToolResultsOutOfTheRequest) {
  // Two reads of this file do not fit the model's window together; one does.
  const std::string big(250000, 'b');
  // The file goes into the "default" agent workspace, where the big scenario reads it.
  std::filesystem::path workspace = home_->root() / "agent-workspace" / "default";
  ASSERT_TRUE(platform::MakeDirs(workspace));
  ASSERT_TRUE(platform::WriteFile(workspace / "big.txt", big));
  // Each turn reads the 250000-character file once, so the second turn's request holds two such
  // tool results.
  for (int turn = 0; turn < 2; ++turn) {
    auto [end, payload] = Run("chat-long", "scenario:big");
    ASSERT_EQ(end, "agent:done") << payload.dump();
  }
  std::vector<std::string> results;
  Json last = model_->Requests().back();
  for (const Json& message : last["messages"]) {
    if (message["role"] == "tool") results.push_back(message["content"].get<std::string>());
  }
  // Both tool messages are still in the last request. The older one is replaced by a text
  // mentioning the context window, and the newer one is whole.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_NE(results[0].find("context window"), std::string::npos) << results[0].substr(0, 200);
  EXPECT_EQ(results[1], big);
  std::string session =
      platform::ReadFile(home_->root() / "agent-sessions" / "chat-long.jsonl").value();
  // find and rfind give different positions only when the content occurs at least twice, so the
  // session keeps both results.
  EXPECT_NE(session.find(big), session.rfind(big));  // both results are kept
  // The final answer names the length of what was read, 250000.
  EXPECT_EQ(Chat("chat-long").messages.back().text, "Read 250000");
}

}  // namespace
}  // namespace brevault
