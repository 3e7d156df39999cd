/*
 * Drives handlePiRpcLine with JSON lines shaped like the worker's output, then checks the events
 * logged, the chat record stored, the run state and the commands written back to the worker. The
 * fixture uses a `cat` child process as the worker, so whatever the service writes to its input
 * comes back on its output once Sent closes that input. StartRun must come before feeding any line
 * of a run: it stores the user message and marks the run active under agentMu. RunEvents, Chat and
 * RunActive then read the outcome.
 */
#include <gtest/gtest.h>

#include "agent/agent_chat_store.h"
#include "agent/agent_run.h"
#include "agent/agent_run_status.h"
#include "agent/agent_worker.h"
#include "app/app.h"
#include "common/password_masking.h"
#include "support/event_log.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

// A worker whose standard input is echoed back by `cat`, so every command the service wrote can
// be read once the input is closed.
class AgentLinesTest : public ::testing::Test {
 protected:
  // The same worker object is given to app_, so the handler and RespondAgentToolApproval write to
  // the `cat` process that Sent later drains.
  void SetUp() override {
    worker_ = std::make_shared<AgentWorkerProcess>();
    worker_->cmd = platform::ChildProcess::Start({.program = "cat"}).value();
    // SkillReadsStayOutOfTheChat builds its read paths under this folder; reads inside its skills
    // subfolder produce no events.
    worker_->tempAgentDir = "/tmp/brevault-olvi-agent-123";
    app_.agent.agentWorker = worker_;
  }

  // Recreates the state a prompt leaves behind. The user message is stored first, and a failure
  // ends the test here. Then the active flag, the run id, the chat id and the prompt command id
  // are set together under agentMu. HowATurnEnds relies on "prompt-7" matching the id of a refused
  // prompt response.
  void StartRun(const std::string& runId, const std::string& chatId = "chat-1") {
    ASSERT_TRUE(recordAgentUserMessage(app_, chatId, runId, "question"));
    std::lock_guard lock(app_.agent.agentMu);
    app_.agent.agentRunActive = true;
    app_.agent.agentRunID = runId;
    app_.agent.agentRunSessionID = chatId;
    app_.agent.agentPromptCmdID = "prompt-7";
  }

  // Hands each line to the handler in order, as if read one at a time from the worker's output.
  void Feed(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) handlePiRpcLine(app_, *worker_, line);
  }

  // What the service wrote to the worker, one parsed command per line.
  std::vector<Json> Sent() {
    // Closing stdin makes `cat` reach end of input and exit, so ReadLines returns. Nothing can be
    // written to the worker after this, so each test calls Sent once, after all its lines are fed.
    worker_->cmd->CloseStdin();
    std::vector<Json> commands;
    EXPECT_TRUE(worker_->cmd->ReadLines(
        platform::ChildStream::kStdout, {},
        [&](std::string_view line) { commands.push_back(Json::parse(line)); }));
    return commands;
  }

  // "name seq" for each event of the run, in order.
  std::vector<std::string> RunEvents() {
    std::vector<std::string> names;
    // Events without a seq member, such as agent:usage, are listed by name alone.
    for (const auto& [name, payload] : events_.All()) {
      names.push_back(payload.contains("seq")
                          ? name + " " + std::to_string(payload["seq"].get<uint64_t>())
                          : name);
    }
    return names;
  }

  bool RunActive() {
    std::lock_guard lock(app_.agent.agentMu);
    return app_.agent.agentRunActive;
  }

  // Searches all stored chats. A missing id fails the test but still returns an empty chat, so the
  // caller can carry on.
  AgentChat Chat(const std::string& id = "chat-1") {
    std::vector<AgentChat> chats = ListAgentChats(app_).value();
    for (const AgentChat& chat : chats) {
      if (chat.id == id) return chat;
    }
    ADD_FAILURE() << "no chat " << id;
    return {};
  }

  // Members are built in declaration order, so home_ and events_ exist before app_ and are
  // destroyed after it. events_ is never passed to app_, yet it collects what the handler emits.
  testing::ScopedDataHome home_;
  testing::EventLog events_;
  App app_;
  std::shared_ptr<AgentWorkerProcess> worker_;
};

// Worker lines for one turn: two text deltas, a thinking delta, a shell tool call's start and end,
// more text after the tool, and the settle that ends the turn.
constexpr std::string_view kText1 =
    R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"Hello "}})";
constexpr std::string_view kText2 =
    R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"world"}})";
constexpr std::string_view kThinking =
    R"({"type":"message_update","assistantMessageEvent":{"type":"thinking_delta","delta":"hm"}})";
constexpr std::string_view kToolStart =
    R"({"type":"tool_execution_start","toolCallId":"t1","toolName":"shell","args":{"command":"dir"}})";
// The result mixes three items: a text item wrapped in terminal colour escapes, an image item, and
// a second text item. The expected output "C:\\\ndone" shows the escapes stripped, the image
// skipped and the two texts joined by a newline.
constexpr std::string_view kToolEnd =
    R"({"type":"tool_execution_end","toolCallId":"t1","toolName":"shell","result":{"content":[{"type":"text","text":"\u001b[1mC:\\\u001b[0m"},{"type":"image","text":"x"},{"type":"text","text":"done"}]}})";
constexpr std::string_view kText3 =
    R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":"After"}})";
constexpr std::string_view kSettled = R"({"type":"agent_settled"})";
// The same settle marked as aborted, which ends the turn as stopped rather than done.
constexpr std::string_view kAborted = R"({"type":"agent_settled","aborted":true})";

// Each line here is not an object, has a field of the wrong type, has an empty or blank field, or
// names an unknown type. None of them may emit an event, end the run or make the service write to
// the worker.
TEST_F(AgentLinesTest, MalformedAndUnknownLinesAreIgnored) {
  StartRun("run-1");
  Feed({"not json", "[1,2]", "null", R"({"type":5})", R"({"type":"bogus","delta":"x"})",
        R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":7}})",
        R"({"type":"message_update","assistantMessageEvent":"text"})",
        R"({"type":"tool_execution_start","toolCallId":"t","args":"not an object"})",
        R"({"type":"tool_execution_end","toolCallId":"t","result":{"content":"x"}})",
        R"({"type":"agent_settled","aborted":"yes"})",
        R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","delta":""}})",
        R"({"type":"tool_execution_start","toolCallId":"  "})"});
  EXPECT_TRUE(events_.All().empty());
  EXPECT_TRUE(RunActive());
  EXPECT_TRUE(Sent().empty());
}

// Every emitted event takes the next seq, starting at 1, whether it is text, thinking or a tool
// event. The settle then ends the run with agent:done and stopped false.
TEST_F(AgentLinesTest, AFullTurnNumbersItsEventsAndRecordsTheAnswer) {
  StartRun("run-1");
  Feed({kText1, kText2, kThinking, kToolStart, kToolEnd, kText3, kSettled});
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{
                             "agent:text-delta 1", "agent:text-delta 2", "agent:thinking-delta 3",
                             "agent:tool-input-available 4", "agent:tool-output 5",
                             "agent:text-delta 6", "agent:done 7"}));
  EXPECT_EQ(events_.Named("agent:tool-output")[0],
            (Json{{"runId", "run-1"}, {"seq", 5}, {"toolCallId", "t1"}, {"output", "C:\\\ndone"}}));
  EXPECT_EQ(events_.Named("agent:tool-input-available")[0]["input"], (Json{{"command", "dir"}}));
  EXPECT_EQ(events_.Named("agent:done")[0]["stopped"], false);
  EXPECT_FALSE(RunActive());

  // The stored answer's id is the run id plus "-assistant". Consecutive deltas merge into one
  // part, so "Hello " and "world" become "Hello world". The answer's text joins the two text runs
  // with a blank line, while its parts keep the reasoning and the tool call between them.
  AgentChatMessage answer = Chat().messages.back();
  EXPECT_EQ(answer.id, "run-1-assistant");
  EXPECT_EQ(answer.status, "sent");
  EXPECT_EQ(answer.text, "Hello world\n\nAfter");
  ASSERT_EQ(answer.parts.size(), 4u);
  EXPECT_EQ(answer.parts[0].text, "Hello world");
  EXPECT_EQ(answer.parts[1].type, "reasoning");
  EXPECT_EQ(answer.parts[2].state, "output-available");
  // The tool ran without any approval prompt, yet its part is still recorded as approved.
  EXPECT_TRUE(answer.parts[2].approval && answer.parts[2].approval->approved);
  EXPECT_EQ(answer.parts[3].text, "After");

  // The settle asked for the session's usage; its answer is recorded and announced.
  Feed({R"({"type":"response","command":"get_session_stats","success":true,
            "data":{"contextUsage":{"tokens":5000,"contextWindow":20000,"percent":null}}})",
        R"({"type":"response","command":"get_session_stats","success":true,
            "data":{"contextUsage":{"tokens":1,"contextWindow":2}}})"});
  // Only the first stats response is announced. Its null percent is computed from tokens over
  // window: 5000 / 20000 gives 25.0. The second response produces no agent:usage event, and only
  // one get_session_stats command was sent.
  ASSERT_EQ(events_.Named("agent:usage").size(), 1u);
  EXPECT_EQ(events_.Named("agent:usage")[0], (Json{{"chatId", "chat-1"},
                                                   {"tokensUsed", 5000},
                                                   {"contextWindowTokens", 20000},
                                                   {"percent", 25.0}}));
  // The chat stores the same 25 percent as the event.
  EXPECT_EQ(Chat().tokenUsage->percent, 25);
  EXPECT_EQ(Sent(), (std::vector<Json>{{{"type", "get_session_stats"}}}));
}

// The approval message carries an empty toolCallId, yet the request reports t1, taken from the
// dialog title after the colon. Once the user refuses, the tool is reported as denied whatever its
// end line contains.
TEST_F(AgentLinesTest, RefusedApprovalEndsAsDeniedWhateverTheWorkerReports) {
  StartRun("run-1");
  Feed(
      {kToolStart,
       R"({"type":"extension_ui_request","id":"ap-1","method":"confirm","title":"olvi-tool-approval:t1",
            "message":"{\"toolCallId\":\"\",\"toolName\":\"shell\",\"input\":{\"command\":\"del\"}}"})"});
  // The request is the second event, after tool-input-available, so its seq is 2.
  Json request = events_.Named("agent:tool-approval-request").at(0);
  EXPECT_EQ(request, (Json{{"runId", "run-1"},
                           {"seq", 2},
                           {"approvalId", "ap-1"},
                           {"toolCallId", "t1"},
                           {"toolName", "shell"},
                           {"input", {{"command", "del"}}}}));
  // An unknown approval id fails and leaves the pending request untouched.
  EXPECT_EQ(RespondAgentToolApproval(app_, "ap-9", true, "").error().message(),
            "tool approval request is no longer pending");
  // Ids are trimmed, so " ap-1 " matches. The blank reason falls back to "Denied by user", as the
  // output event below shows.
  ASSERT_TRUE(RespondAgentToolApproval(app_, " ap-1 ", false, "  "));
  // A second answer fails, because the first one removed the request from the pending set.
  EXPECT_EQ(RespondAgentToolApproval(app_, "ap-1", false, "").error().message(),
            "tool approval request is no longer pending");
  Feed({kToolEnd, kSettled});
  // The end line's real output is dropped. The event carries denied and the reason instead, and
  // the stored part keeps no output.
  Json output = events_.Named("agent:tool-output").at(0);
  EXPECT_EQ(output, (Json{{"runId", "run-1"},
                          {"seq", 3},
                          {"toolCallId", "t1"},
                          {"denied", true},
                          {"reason", "Denied by user"}}));
  AgentChatMessagePart part = Chat().messages.back().parts.at(0);
  EXPECT_EQ(part.state, "output-denied");
  EXPECT_EQ(part.approval->reason, "Denied by user");
  EXPECT_TRUE(part.output.empty());
  // The refusal reaches the worker as a dialog response with confirmed false and the request's id.
  EXPECT_EQ(Sent().at(0),
            (Json{{"type", "extension_ui_response"}, {"id", "ap-1"}, {"confirmed", false}}));
}

// What a page that lost the run's events reads to carry on: the run, how far it got, and the
// approval it must still answer, with what the dialog shows.
TEST_F(AgentLinesTest, TheRunningResponseCanBeReadBack) {
  // With no run started, the status reports inactive and idle.
  EXPECT_EQ(Json(GetActiveAgentRun(app_))["active"], false);
  EXPECT_EQ(GetActiveAgentRun(app_).state, "idle");
  StartRun("run-1");
  Feed(
      {kText1, kToolStart,
       R"({"type":"extension_ui_request","id":"ap-1","method":"confirm","title":"olvi-tool-approval:t1",
            "message":"{\"toolCallId\":\"t1\",\"toolName\":\"shell\",\"input\":{\"command\":\"del\"}}"})"});
  Json status = GetActiveAgentRun(app_);
  EXPECT_EQ(status["active"], true);
  EXPECT_EQ(status["runId"], "run-1");
  EXPECT_EQ(status["chatId"], "chat-1");
  // The state is still "preparing" even after text and a tool call have arrived.
  EXPECT_EQ(status["state"], "preparing");
  EXPECT_EQ(status["seq"], 3);  // the last event sent: the approval request
  EXPECT_EQ(status["stopRequested"], false);
  // The status text holds only the deltas received so far.
  EXPECT_EQ(status["text"], "Hello ");
  ASSERT_EQ(status["parts"].size(), 2u);
  EXPECT_EQ(status["parts"][1]["state"], "approval-requested");
  EXPECT_EQ(status["pendingApprovals"], (Json::array({{{"approvalId", "ap-1"},
                                                       {"toolCallId", "t1"},
                                                       {"toolName", "shell"},
                                                       {"input", {{"command", "del"}}}}})));

  // Answered from the page that read it back, the approval is no longer pending.
  ASSERT_TRUE(RespondAgentToolApproval(app_, "ap-1", true, ""));
  // Answering clears the pending list at once, before the worker reports the tool's end.
  EXPECT_TRUE(GetActiveAgentRun(app_).pendingApprovals.empty());
  Feed({kToolEnd, kSettled});
  // The settle clears the active run.
  EXPECT_FALSE(GetActiveAgentRun(app_).active);
}

// A tool output holding JSON with a password member is masked both in the emitted event and in the
// stored part. Both copies remain valid JSON.
TEST_F(AgentLinesTest, ToolOutputQuotingATemplateLosesItsPasswords) {
  StartRun("run-1");
  Json output = {{"accounts", Json::array({{{"username", "admin"}, {"password", "pw1"}}})}};
  Json end = {
      {"type", "tool_execution_end"},
      {"toolCallId", "t1"},
      {"toolName", "read"},
      {"result", {{"content", Json::array({{{"type", "text"}, {"text", output.dump()}}})}}}};
  std::string endLine = end.dump();
  Feed({kToolStart, endLine, kSettled});
  std::string sent = events_.Named("agent:tool-output").at(0)["output"].get<std::string>();
  std::string kept = Chat().messages.back().parts.at(0).output;
  // Neither copy may contain the password, and each must parse with the marker in its place.
  for (const std::string& text : {sent, kept}) {
    EXPECT_EQ(text.find("pw1"), std::string::npos);
    EXPECT_EQ(Json::parse(text)["accounts"][0]["password"], std::string(kHiddenPasswordMarker));
  }
}

// No run is started, so both approval requests are refused at once. The select dialog is
// cancelled, the notify request gets no answer, and the request without an id gets none either.
TEST_F(AgentLinesTest, DialogRequestsAreAnsweredOrIgnored) {
  Feed(
      {// No run: an approval is refused at once.
       R"({"type":"extension_ui_request","id":"a1","method":"confirm","title":"olvi-tool-approval:t",
            "message":"{\"toolCallId\":\"t\",\"toolName\":\"x\"}"})",
       // A message that is not a JSON string holding an object is refused too.
       R"({"type":"extension_ui_request","id":"a2","method":"confirm","title":"olvi-tool-approval:t",
            "message":{"toolCallId":"t"}})",
       R"({"type":"extension_ui_request","id":"d1","method":"select","title":"Pick"})",
       R"({"type":"extension_ui_request","id":"d2","method":"notify","title":"Hi"})",
       R"({"type":"extension_ui_request","method":"input","title":"no id"})"});
  EXPECT_EQ(Sent(), (std::vector<Json>{
                        {{"type", "extension_ui_response"}, {"id", "a1"}, {"confirmed", false}},
                        {{"type", "extension_ui_response"}, {"id", "a2"}, {"confirmed", false}},
                        {{"type", "extension_ui_response"}, {"id", "d1"}, {"cancelled", true}},
                    }));
  // Handling dialog requests emits no events.
  EXPECT_TRUE(events_.All().empty());
}

// Reads that resolve inside the agent's skills folder emit nothing. That includes a path with ..
// segments and one written in different letter case, and their end lines are dropped too. A
// sibling folder whose name merely starts with "skills" counts as a normal read and takes seq 1.
TEST_F(AgentLinesTest, SkillReadsStayOutOfTheChat) {
  StartRun("run-1");
  Feed({R"({"type":"tool_execution_start","toolCallId":"s1","toolName":"read",
            "args":{"path":"/tmp/brevault-olvi-agent-123/skills/../skills/Scripts.md"}})",
        R"({"type":"tool_execution_start","toolCallId":"s2","toolName":"read",
            "args":{"path":"/TMP/brevault-olvi-agent-123/SKILLS"}})",
        R"({"type":"tool_execution_end","toolCallId":"s1","result":{"content":[]}})",
        R"({"type":"tool_execution_end","toolCallId":"s2"})",
        R"({"type":"tool_execution_start","toolCallId":"r1","toolName":"read",
            "args":{"path":"/tmp/brevault-olvi-agent-123/skillset/a.md"}})"});
  EXPECT_EQ(RunEvents(), (std::vector<std::string>{"agent:tool-input-available 1"}));
}

// Each case starts a fresh run in the same chat. It then checks that the run ended, which event
// came last, and which assistant message, if any, was stored.
TEST_F(AgentLinesTest, HowATurnEnds) {
  struct Case {
    std::string name;
    std::vector<std::string_view> lines;
    std::string lastEvent;  // "agent:done" + stopped, or the error text
    // Status of the stored assistant message; empty when the chat's last message is not the
    // assistant's.
    std::string recordedStatus;
  };
  // An abort after text stores the partial answer as cancelled, while an abort before any output
  // stores no answer. Reasoning alone counts as an answer. A model error is reported trimmed, and
  // nothing is stored even though text had arrived. An empty turn and a refused prompt end with an
  // error text, using the worker's reason when one is given.
  const Case cases[] = {
      {"aborted after text", {kText1, kAborted}, "stopped", "cancelled"},
      {"aborted before output", {kAborted}, "stopped", ""},
      {"only reasoning", {kThinking, kSettled}, "done", "sent"},
      {"model error",
       {kText1,
        R"({"type":"message_end","message":{"role":"assistant","stopReason":"error","errorMessage":" quota exceeded "}})",
        kSettled},
       "quota exceeded",
       ""},
      {"nothing at all", {kSettled}, "OpenRouter returned an empty response.", ""},
      {"prompt refused",
       {R"({"type":"response","command":"prompt","id":"prompt-7","success":false})"},
       "Olvi Agent rejected the prompt.",
       ""},
      {"prompt refused with a reason",
       {R"({"type":"response","command":"prompt","id":"prompt-7","success":false,"error":"busy"})"},
       "busy",
       ""},
  };
  // Gives each case its own run id: run-1, run-2 and so on.
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.Clear();
    std::string runId = "run-" + std::to_string(++run);
    StartRun(runId);
    for (std::string_view line : c.lines) Feed({line});
    EXPECT_FALSE(RunActive());
    auto [name, payload] = events_.All().back();
    if (c.lastEvent == "stopped" || c.lastEvent == "done") {
      EXPECT_EQ(name, "agent:done");
      EXPECT_EQ(payload["stopped"], c.lastEvent == "stopped");
    } else {
      EXPECT_EQ(name, "agent:error");
      EXPECT_EQ(payload["error"], c.lastEvent);
    }
    // The last event's seq equals the number of events logged since Clear. This shows seq restarts
    // at 1 for each run and skips no number.
    EXPECT_EQ(payload["seq"], events_.All().size());
    AgentChatMessage last = Chat().messages.back();
    // When the last message is the user's question, the comparison uses an empty string.
    EXPECT_EQ(last.role == "assistant" ? last.status : "", c.recordedStatus);
  }
  // Lines after the end change nothing.
  events_.Clear();
  // The last case's run is over, so these lines find no active run and emit nothing.
  Feed({kText1, kToolStart, kSettled});
  EXPECT_TRUE(events_.All().empty());
}

}  // namespace
}  // namespace brevault
