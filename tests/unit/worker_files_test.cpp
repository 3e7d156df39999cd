// Where the worker's file tools may reach, and its conversation kept in the session file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/password_masking.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "worker/conversation.h"
#include "worker/history_budget.h"
#include "worker/tool_paths.h"
#include "worker/tools.h"

namespace brevault::worker {
namespace {

namespace fs = std::filesystem;

// Returns the permission bits of `path` itself, read with lstat so a link is not followed; 0600
// means only the owner can read and write.
uint32_t ModeOf(const fs::path& path) { return platform::Lstat(path).value().mode & 0777; }

// The only password in this template is S3cret-pw, and the tests search for that text to show it
// never reaches a tool result or a session file.
constexpr const char* kTemplate =
    R"({"name": "Office", "accounts": [{"username": "admin", "password": "S3cret-pw",
        "accountType": "Administrator"}], "taskSequence": [{"type": "script",
        "scriptId": "script-1"}], "autoDownloadDrivers": true})";

// Each test gets a temporary tree with workspace, templates and skills folders. It has a file in
// each of them and in the agent folder, plus an outside folder that the tools must not reach.
class WorkerToolPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.workspaceDir = dir_.path() / "workspace";
    settings_.templatesDir = dir_.path() / "templates";
    settings_.agentDir = dir_.path() / "agent";
    for (const fs::path& folder : {settings_.workspaceDir, settings_.templatesDir,
                                   settings_.SkillsDir(), dir_.path() / "outside"}) {
      fs::create_directories(folder);
    }
    for (const fs::path& file :
         {settings_.workspaceDir / "a.ps1", settings_.templatesDir / "t.json",
          settings_.SkillsDir() / "s.md", settings_.agentDir / "private.txt",
          dir_.path() / "outside" / "secret.txt"}) {
      ASSERT_TRUE(platform::WriteFile(file, "x"));
    }
    // This link inside the workspace points to the outside folder, so a path can leave the
    // workspace without any "..".
    fs::create_directory_symlink(dir_.path() / "outside", settings_.workspaceDir / "out");
  }

  testing::TempDir dir_;
  WorkerSettings settings_;
};

TEST_F(WorkerToolPaths, ReadsReachTheWorkspaceTheTemplatesAndTheSkillsOnly) {
  struct Case {
    std::string path;
    bool allowed;
  };
  // Relative paths resolve against the workspace, and the templates and skills folders are reached
  // by absolute path. The agent folder, the outside folder reached by ".." or through the "out"
  // link, and an empty path are all refused.
  for (const Case& c : {
           Case{"a.ps1", true},
           Case{"./sub/../a.ps1", false},  // "sub" does not exist
           Case{(settings_.templatesDir / "t.json").string(), true},
           Case{(settings_.SkillsDir() / "s.md").string(), true},
           Case{(settings_.agentDir / "private.txt").string(), false},
           Case{"../outside/secret.txt", false},
           Case{"out/secret.txt", false},
           Case{"", false},
       }) {
    EXPECT_EQ(ReadablePath(settings_, c.path).has_value(), c.allowed) << c.path;
  }
}

TEST_F(WorkerToolPaths, WritesStayInsideTheWorkspaceAndRefuseBeforeMakingFolders) {
  // An allowed path has its missing parent folders created before it is returned.
  Result<fs::path> nested = WritablePath(settings_, "new/folder/x.txt");
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_TRUE(fs::is_directory(settings_.workspaceDir / "new" / "folder"));

  // A dangling link whose target lies outside: the write would create the target there.
  fs::create_symlink(dir_.path() / "outside" / "planted.txt", settings_.workspaceDir / "note.txt");

  // These are refused: leaving by "..", writing through the "out" link to a new or an existing
  // file, an absolute path elsewhere, the workspace itself, and the dangling link note.txt.
  for (const std::string& path :
       {std::string("../x.txt"), std::string("out/made/x.txt"), std::string("out/secret.txt"),
        std::string("/tmp/x.txt"), std::string("."), std::string("note.txt")}) {
    Result<fs::path> refused = WritablePath(settings_, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_NE(refused.error().message().find("is outside the workspace"), std::string::npos);
  }
  // The refusal of out/made/x.txt came before any folder was created, so nothing appeared in the
  // outside folder.
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "made"));
}

// Every way the read tool reaches a template's text gives the template without its passwords.
TEST_F(WorkerToolPaths, TemplateReadsHideThePasswords) {
  ASSERT_TRUE(platform::WriteFile(settings_.templatesDir / "Office.json", kTemplate));
  ASSERT_TRUE(platform::WriteFile(settings_.workspaceDir / "copy.json", kTemplate));
  ASSERT_TRUE(platform::WriteFile(settings_.templatesDir / "damaged.json", "S3cret-pw {"));
  fs::create_directory_symlink(settings_.templatesDir, settings_.workspaceDir / "tpl");
  const Tool* read = FindTool("read");
  ASSERT_NE(read, nullptr);
  // The same template is reached by absolute path, through the tpl link, and by ".." from the
  // workspace. copy.json shows that a template outside the templates folder is cleaned too.
  for (const std::string& path :
       {(settings_.templatesDir / "Office.json").string(), std::string("tpl/Office.json"),
        std::string("../templates/Office.json"), std::string("copy.json")}) {
    SCOPED_TRACE(path);
    Result<std::string> text = read->run(settings_, Json{{"path", path}});
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text->find("S3cret-pw"), std::string::npos);
    Json shown = Json::parse(*text);
    // Only the password value changes; the username and task sequence come through as written.
    EXPECT_EQ(shown["accounts"][0]["password"], std::string(kHiddenPasswordMarker));
    EXPECT_EQ(shown["accounts"][0]["username"], "admin");
    EXPECT_EQ(shown["taskSequence"][0]["scriptId"], "script-1");
  }
  // A file in the templates folder that cannot be cleaned is not shown at all.
  Result<std::string> damaged =
      read->run(settings_, Json{{"path", (settings_.templatesDir / "damaged.json").string()}});
  // The damaged file holds the password but is not valid JSON, so the tool refuses it, and its
  // error says "withheld" without quoting the file.
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message().find("S3cret-pw"), std::string::npos);
  EXPECT_NE(damaged.error().message().find("withheld"), std::string::npos);
}

TEST(WorkerConversation, SessionFilesAreTheOwnersAloneAndOldPasswordsStayBehind) {
  testing::TempDir dir;
  fs::path fresh = dir.path() / "sessions" / "new.jsonl";
  // Open creates the missing sessions folder and the file, and gives the file mode 0600.
  ASSERT_TRUE(Conversation::Open(fresh));
  EXPECT_EQ(ModeOf(fresh), 0600u);

  // An older worker kept a template read verbatim, in a file everyone could read.
  fs::path old = dir.path() / "sessions" / "old.jsonl";
  Json toolResult = {{"role", "tool"}, {"tool_call_id", "c1"}, {"content", kTemplate}};
  std::string line = WriteJsonCompact(Json{{"message", toolResult}}) + "\n";
  ASSERT_TRUE(platform::WriteFile(old, line, 0644));
  // chmod sets the mode to exactly 0644 whatever the umask, so the test really starts from a file
  // that others can read.
  ASSERT_EQ(chmod(old.c_str(), 0644), 0);
  Result<Conversation> resumed = Conversation::Open(old);
  ASSERT_TRUE(resumed) << resumed.error().message();
  EXPECT_EQ(ModeOf(old), 0600u);
  // The old tool result is cleaned as the file is loaded, so the password is not passed on from
  // it.
  std::string sent = resumed->Messages()[0]["content"].get<std::string>();
  EXPECT_EQ(sent.find("S3cret-pw"), std::string::npos);
  EXPECT_NE(sent.find(kHiddenPasswordMarker), std::string::npos);

  // A file removed under a running conversation comes back private too.
  ASSERT_TRUE(platform::RemoveEntry(old));
  // Add writes the file again after its removal, and the recreated file has mode 0600.
  ASSERT_TRUE(resumed->Add({{"role", "user"}, {"content", "again"}}));
  EXPECT_EQ(ModeOf(old), 0600u);
}

TEST(WorkerHistoryBudget, OldestToolResultsMakeRoomFirst) {
  const std::string big(1000, 'x');
  const Json marker = std::string(kTrimmedToolResultMarker);
  // Only tool results can give way, and d, which the model has not yet seen, always stays.
  auto history = [&] {
    return Json::array({
        {{"role", "system"}, {"content", "prompt"}},
        {{"role", "user"}, {"content", big}},
        {{"role", "assistant"}, {"content", ""}},
        {{"role", "tool"}, {"tool_call_id", "a"}, {"content", big}},
        {{"role", "tool"}, {"tool_call_id", "b"}, {"content", "short"}},
        {{"role", "assistant"}, {"content", ""}},
        {{"role", "tool"}, {"tool_call_id", "c"}, {"content", big}},
        {{"role", "assistant"}, {"content", big}},
        {{"role", "tool"}, {"tool_call_id", "d"}, {"content", big}},  // not yet seen
    });
  };
  const Json tools = Json::array({{{"type", "function"}}});
  // The budget counts the compact JSON of the messages and the tools together, so a budget of
  // exactly this size trims nothing.
  const size_t full = WriteJsonCompact(history()).size() + WriteJsonCompact(tools).size();
  struct Case {
    const char* name;
    size_t budget;
    std::vector<std::string> trimmed;  // tool call ids whose result gave way
  };
  // One byte over trims only a, the oldest. 1000 bytes over needs c as well, because replacing a
  // saves less than 1000 bytes once the marker is counted. b is never trimmed, and even a budget
  // of 10 trims nothing beyond a and c.
  const Case cases[] = {
      {"fits", full, {}},
      {"one result too many", full - 1, {"a"}},
      {"two too many", full - 1000, {"a", "c"}},
      {"far too little: the unseen result and all else stay", 10, {"a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json messages = history();
    TrimOldToolResults(messages, tools, c.budget);
    std::vector<std::string> trimmed;
    for (size_t i = 0; i < messages.size(); ++i) {
      // A trimmed message keeps its tool_call_id and gets the marker as its content; every other
      // message must equal the original.
      if (messages[i]["content"] == marker) {
        trimmed.push_back(messages[i]["tool_call_id"].get<std::string>());
      } else {
        EXPECT_EQ(messages[i], history()[i]) << i;
      }
    }
    EXPECT_EQ(trimmed, c.trimmed);
  }
}

TEST(WorkerConversation, GoesOnFromItsFileAndSkipsDamagedLines) {
  testing::TempDir dir;
  fs::path file = dir.path() / "sessions" / "chat.jsonl";
  {
    Result<Conversation> fresh = Conversation::Open(file);
    ASSERT_TRUE(fresh) << fresh.error().message();
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(fresh->Add({{"role", "user"}, {"content", "hi"}}));
    ASSERT_TRUE(fresh->RecordUsage(42));
  }
  // Appends a line cut off mid-record, then a last record with no line feed after it.
  std::string text = platform::ReadFile(file).value() + "{\"message\": [cut off\n";
  ASSERT_TRUE(
      platform::WriteFile(file, text + R"({"message":{"role":"assistant","content":"yo"}})"));

  Result<Conversation> resumed = Conversation::Open(file);
  ASSERT_TRUE(resumed);
  // The cut-off line is skipped, so two messages remain, and the usage recorded earlier is read
  // back as 42 tokens.
  ASSERT_EQ(resumed->Messages().size(), 2u);
  EXPECT_EQ(resumed->Messages()[0]["content"], "hi");
  EXPECT_EQ(resumed->Messages()[1]["content"], "yo");
  EXPECT_EQ(resumed->TotalTokens(), 42);

  // The last line had no line feed: what is added next still stands on a line of its own.
  ASSERT_TRUE(resumed->Add({{"role", "user"}, {"content", "again"}}));
  EXPECT_EQ(Conversation::Open(file)->Messages().size(), 3u);
}

}  // namespace
}  // namespace brevault::worker
