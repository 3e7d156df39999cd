/*
 * Tests of the persistent chat store, driven through the App-level functions. The store is a
 * chats.json file under agent-chats in the data home, plus per-chat session files under
 * agent-sessions. Each test gets a fresh data home and App; helpers write raw file contents and
 * list the chats. The tests cover ordering, recording user and assistant messages, repairs made
 * only in memory, refusal of damaged files, deletion during a running response, owner-only file
 * modes, password masking in stored tool output, and two processes writing at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "agent/agent_chat_store.h"
#include "agent/agent_export.h"
#include "app/app.h"
#include "common/password_masking.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

uint32_t ModeOf(const std::filesystem::path& path) {
  // Only the permission bits are kept, read with lstat so a link is not followed; value() throws
  // if the lstat fails.
  return platform::Lstat(path).value().mode & 0777;
}

class AgentChatStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path ChatsFile() const { return home_.root() / "agent-chats" / "chats.json"; }
  void WriteChatsFile(const std::string& text) {
    ASSERT_TRUE(platform::MakeDirs(ChatsFile().parent_path()));
    ASSERT_TRUE(platform::WriteFile(ChatsFile(), text));
  }
  // A failed list is recorded as a test failure, yet an empty vector is returned so the test can
  // go on.
  std::vector<AgentChat> List() {
    Result<std::vector<AgentChat>> chats = ListAgentChats(app_);
    EXPECT_TRUE(chats) << chats.error().message();
    return chats.value_or(std::vector<AgentChat>{});
  }

  testing::ScopedDataHome home_;
  App app_;
};

TEST_F(AgentChatStoreTest, MissingBlankAndNullFilesListAsEmpty) {
  EXPECT_TRUE(List().empty());
  // A blank file, a null chats field and an object without chats all list as empty.
  for (const char* text : {" \n\t", R"({"chats": null})", "{}"}) {
    SCOPED_TRACE(text);
    WriteChatsFile(text);
    EXPECT_TRUE(List().empty());
  }
}

TEST_F(AgentChatStoreTest, CreateRenameAndDeleteKeepNewestFirst) {
  // A blank title gives the default name with customTitle false; a given title is normalised and
  // marked custom.
  AgentChat first = CreateAgentChat(app_, "  ").value();
  EXPECT_EQ(first.title, "New chat");
  EXPECT_FALSE(first.customTitle);
  EXPECT_EQ(first.createdAt, first.updatedAt);
  AgentChat second = CreateAgentChat(app_, " Drivers   and\tupdates ").value();
  EXPECT_EQ(second.title, "Drivers and updates");
  EXPECT_TRUE(second.customTitle);

  // The ID is trimmed, and renaming leaves updatedAt unchanged, so the renamed older chat stays
  // second.
  AgentChat renamed = RenameAgentChat(app_, " " + first.id + " ", "Renamed").value();
  EXPECT_TRUE(renamed.customTitle);
  EXPECT_EQ(renamed.updatedAt, first.updatedAt);
  EXPECT_EQ(RenameAgentChat(app_, first.id, " ").error().message(), "chat name cannot be empty");
  EXPECT_EQ(RenameAgentChat(app_, "chat-none", "x").error().message(), "chat not found");

  std::vector<AgentChat> chats = List();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].id, second.id);
  EXPECT_EQ(chats[1].title, "Renamed");

  std::filesystem::path session = agentSessionFilePath(first.id).value();
  // A session file is written so the test can prove that deleting the chat removes it too.
  ASSERT_TRUE(platform::WriteFile(session, "{}\n"));
  ASSERT_TRUE(DeleteAgentChat(app_, first.id));
  EXPECT_FALSE(std::filesystem::exists(session));
  EXPECT_EQ(DeleteAgentChat(app_, first.id).error().message(), "chat not found");
  ASSERT_EQ(List().size(), 1u);

  // The stored form: customTitle only when true, messages always, no trailing newline.
  std::string stored = platform::ReadFile(ChatsFile()).value();
  EXPECT_NE(stored.find("\"customTitle\": true"), std::string::npos);
  EXPECT_NE(stored.find("\"messages\": []"), std::string::npos);
  EXPECT_NE(stored.back(), '\n');

  ASSERT_TRUE(DeleteAllAgentChats(app_));
  // Deleting all chats removes the whole agent-chats folder.
  EXPECT_FALSE(std::filesystem::exists(home_.root() / "agent-chats"));
  EXPECT_TRUE(List().empty());
}

TEST_F(AgentChatStoreTest, UserMessageCreatesTheChatAndDerivesItsTitle) {
  AgentChat named = CreateAgentChat(app_, "Kept").value();
  // An unknown ID creates the chat with a title derived from the message. An empty ID records
  // nothing yet succeeds. A custom title is not replaced by a derived one.
  ASSERT_TRUE(recordAgentUserMessage(app_, "chat-new", "run-1", "  hello    world  "));
  ASSERT_TRUE(recordAgentUserMessage(app_, "chat-new", "run-2", "second <message> & more"));
  ASSERT_TRUE(recordAgentUserMessage(app_, named.id, "run-3", "first words"));
  ASSERT_TRUE(recordAgentUserMessage(app_, "", "run-4", "no chat"));

  std::vector<AgentChat> chats = List();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].id, "chat-new");
  EXPECT_EQ(chats[0].title, "hello world");
  ASSERT_EQ(chats[0].messages.size(), 2u);
  EXPECT_EQ(chats[0].messages[0].id, "run-1-user");
  EXPECT_EQ(chats[0].messages[0].status, "sent");
  // The chat's updatedAt follows the time of its latest message, and message IDs are the run ID
  // plus "-user".
  EXPECT_EQ(chats[0].updatedAt, chats[0].messages[1].createdAt);
  EXPECT_EQ(chats[1].title, "Kept");

  std::string stored = platform::ReadFile(ChatsFile()).value();
  EXPECT_NE(stored.find(R"(second \u003cmessage\u003e \u0026 more)"), std::string::npos);
}

TEST_F(AgentChatStoreTest, AssistantMessagesKeepOnlyStructuredParts) {
  ASSERT_TRUE(recordAgentUserMessage(app_, "chat-a", "r1", "hi"));
  // An answer whose only part is plain text keeps its text and drops the parts. A reasoning part
  // makes the parts worth keeping, as does the cancelled run r2.
  recordAgentAssistantMessage(app_, "chat-a", "r1", "only text", "sent",
                              {{.type = "text", .text = "only text"}});
  recordAgentAssistantMessage(
      app_, "chat-a", "r2", "", "cancelled",
      {{.type = "reasoning", .text = "thinking"}, {.type = "text", .text = "x"}});
  recordAgentAssistantMessage(app_, "chat-a", "r3", "", "sent", {});         // nothing to record
  recordAgentAssistantMessage(app_, "chat-gone", "r4", "text", "sent", {});  // no chat made
  // The percent is stored as given. A second report with a zero window is ignored and leaves the
  // first intact.
  recordAgentChatTokenUsage(app_, "chat-a", 5000, 20000, 25);
  recordAgentChatTokenUsage(app_, "chat-a", 1, 0, 1);  // no window: ignored

  std::vector<AgentChat> chats = List();
  ASSERT_EQ(chats.size(), 1u);
  const std::vector<AgentChatMessage>& messages = chats[0].messages;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].id, "r1-assistant");
  EXPECT_EQ(messages[1].text, "only text");
  EXPECT_TRUE(messages[1].parts.empty());
  EXPECT_EQ(messages[2].status, "cancelled");
  EXPECT_EQ(messages[2].parts.size(), 2u);
  ASSERT_TRUE(chats[0].tokenUsage);
  EXPECT_EQ(chats[0].tokenUsage->tokensUsed, 5000);
  EXPECT_EQ(chats[0].tokenUsage->percent, 25);
}

TEST_F(AgentChatStoreTest, ReadingRepairsInMemoryOnly) {
  // The upper-case key is still read as the chat list and unknown fields are ignored. A blank
  // title falls back to the default, and terminal escape sequences are stripped from tool output
  // and errors. The file itself stays byte for byte as written.
  std::string text = R"({"CHATS": [{"id": "c1", "title": "  ", "unknown": 1,
    "messages": [{"id": "m", "role": "assistant", "text": "",
      "parts": [{"type": "tool", "toolCallId": "t", "output": "\u001b[31mred\u001b[0m",
                 "errorText": "\u001b]0;title\u0007bad"}]}]},
    {"id": "c2", "title": "T"}]})";
  WriteChatsFile(text);
  std::vector<AgentChat> chats = List();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_EQ(chats[0].title, "New chat");
  EXPECT_EQ(chats[0].messages[0].parts[0].output, "red");
  EXPECT_EQ(chats[0].messages[0].parts[0].errorText, "bad");
  EXPECT_TRUE(chats[1].messages.empty());
  EXPECT_EQ(platform::ReadFile(ChatsFile()).value(), text);
}

TEST_F(AgentChatStoreTest, DamagedFileIsRefusedAndNeverOverwritten) {
  // A truncated list, an ID of the wrong type, and an array at the top are each refused. Every
  // write that must load first fails too, so the damaged file is never replaced.
  for (const char* text : {"{\"chats\": [", R"({"chats": [{"id": 5}]})", "[]"}) {
    SCOPED_TRACE(text);
    WriteChatsFile(text);
    Result<std::vector<AgentChat>> chats = ListAgentChats(app_);
    ASSERT_FALSE(chats);
    EXPECT_TRUE(chats.error().message().starts_with("failed to parse Olvi Agent chats: "));
    EXPECT_FALSE(CreateAgentChat(app_, "x"));
    EXPECT_FALSE(recordAgentUserMessage(app_, "chat-x", "r", "hi"));
    recordAgentAssistantMessage(app_, "chat-x", "r", "hi", "sent", {});
    EXPECT_EQ(platform::ReadFile(ChatsFile()).value(), text);
  }
}

TEST_F(AgentChatStoreTest, DeletionsRespectTheRunningResponse) {
  ASSERT_TRUE(recordAgentUserMessage(app_, "chat-busy", "r", "a"));
  ASSERT_TRUE(recordAgentUserMessage(app_, "chat-idle", "r", "b"));
  {
    // The running response is marked under agentMu, as the store does. Only that chat's deletion
    // and delete-all are refused; the idle chat can still go.
    std::lock_guard lock(app_.agent.agentMu);
    app_.agent.agentRunActive = true;
    app_.agent.agentRunSessionID = "chat-busy";
  }
  EXPECT_EQ(DeleteAgentChat(app_, "chat-busy").error().message(),
            "cannot delete a chat while a response is in progress");
  EXPECT_EQ(DeleteAllAgentChats(app_).error().message(),
            "cannot delete chats while a response is in progress");
  EXPECT_TRUE(DeleteAgentChat(app_, "chat-idle"));
  ASSERT_EQ(List().size(), 1u);
}

TEST_F(AgentChatStoreTest, ChatsAndExportsAreTheOwnersAlone) {
  // A file an older build left readable by everyone is tightened by the next change.
  WriteChatsFile(R"({"chats": []})");
  // A 0644 list becomes 0600 after the next write.
  ASSERT_EQ(chmod(ChatsFile().c_str(), 0644), 0);
  AgentChat chat = CreateAgentChat(app_, "Private").value();
  EXPECT_EQ(ModeOf(ChatsFile()), 0600u);

  testing::TempDir dir;
  std::filesystem::path exported = dir.path() / "chat.md";
  ASSERT_TRUE(platform::WriteFile(exported, "an older export", 0644));
  ASSERT_EQ(chmod(exported.c_str(), 0644), 0);
  // The save dialog is replaced so the export writes to a known path. The export overwrites an
  // existing 0644 file, which ends up 0600.
  app_.agent.saveFileDialog = [&](const AgentSaveDialogRequest&) -> Result<std::string> {
    return exported.string();
  };
  ASSERT_TRUE(ExportAgentChatAsMarkdown(app_, chat.id));
  EXPECT_EQ(platform::ReadFile(exported).value(), "# Private\n\n");
  EXPECT_EQ(ModeOf(exported), 0600u);
}

TEST_F(AgentChatStoreTest, TemplateReadsKeptByOlderBuildsLoseTheirPasswords) {
  Json account = {{"username", "admin"}, {"password", "pw1"}};
  Json output = {{"name", "Office"}, {"accounts", Json::array({account})}};
  Json part = {
      {"type", "tool"}, {"toolCallId", "t"}, {"toolName", "read"}, {"output", WriteJson(output)}};
  Json message = {{"id", "m"}, {"role", "assistant"}, {"text", ""}, {"parts", Json::array({part})}};
  Json chat = {{"id", "c1"}, {"title", "T"}, {"messages", Json::array({message})}};
  WriteChatsFile(WriteJson(Json{{"chats", Json::array({chat})}}));
  std::string shown = List().at(0).messages.at(0).parts.at(0).output;
  // A password in stored tool output is shown as the hidden marker when read.
  EXPECT_EQ(Json::parse(shown)["accounts"][0]["password"], std::string(kHiddenPasswordMarker));

  // The next change writes the list without them; exports never see them.
  ASSERT_TRUE(recordAgentUserMessage(app_, "c1", "r", "hi"));
  // The next write stores the masked output, so the real password leaves the file, and the export
  // does not contain it.
  EXPECT_EQ(platform::ReadFile(ChatsFile()).value().find("pw1"), std::string::npos);
  testing::TempDir dir;
  app_.agent.saveFileDialog = [&](const AgentSaveDialogRequest&) -> Result<std::string> {
    return (dir.path() / "c1.md").string();
  };
  ASSERT_TRUE(ExportAgentChatAsMarkdown(app_, "c1"));
  EXPECT_EQ(platform::ReadFile(dir.path() / "c1.md").value().find("pw1"), std::string::npos);
}

// Two programs on one data home (a second window, the command line beside the window) record at
// the same time: every change waits for the other's and builds on it.
TEST_F(AgentChatStoreTest, TwoProcessesRecordingAtOnceLoseNothing) {
  constexpr int kMessagesEach = 50;
  // The pipe is a start gate: each child blocks in read until every write end is closed, so both
  // start writing together.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child closes its copy of the write end; otherwise its own read would never see end of
      // file.
      close(start[1]);
      char ignored;
      (void)!read(start[0], &ignored, 1);  // returns once the parent lets both go
      App app;
      bool recorded = true;
      for (int i = 0; i < kMessagesEach; ++i) {
        // Run IDs are unique per writer and step, so each call records a distinct message.
        std::string runId = "w" + std::to_string(writer) + "-" + std::to_string(i);
        recorded = recordAgentUserMessage(app, "chat-shared", runId, "hi").has_value() && recorded;
      }
      // _exit ends the child without running the test framework's exit work, and reports failure
      // if any record failed.
      _exit(recorded ? 0 : 1);
    }
    writers.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::vector<AgentChat> chats = List();
  ASSERT_EQ(chats.size(), 1u);
  // 100 messages in one chat means neither process overwrote a change made by the other.
  EXPECT_EQ(chats[0].messages.size(), 2u * kMessagesEach);
}

TEST_F(AgentChatStoreTest, SessionPathsCheckTheId) {
  // The ID is trimmed and becomes a .jsonl name under agent-sessions; an ID with dots and a slash
  // is refused.
  EXPECT_EQ(agentSessionFilePath(" chat-1 ").value(),
            home_.root() / "agent-sessions" / "chat-1.jsonl");
  EXPECT_EQ(agentSessionFilePath("../x").error().message(), "chat ID contains invalid characters");
}

}  // namespace
}  // namespace brevault
