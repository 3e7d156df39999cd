// Where the worker's file tools may reach, and its conversation kept in the session file.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "worker/conversation.h"
#include "worker/tool_paths.h"

namespace brevault::worker {
namespace {

namespace fs = std::filesystem;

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
  Result<fs::path> nested = WritablePath(settings_, "new/folder/x.txt");
  ASSERT_TRUE(nested) << nested.error().message();
  EXPECT_TRUE(fs::is_directory(settings_.workspaceDir / "new" / "folder"));

  // A dangling link whose target lies outside: the write would create the target there.
  fs::create_symlink(dir_.path() / "outside" / "planted.txt", settings_.workspaceDir / "note.txt");

  for (const std::string& path :
       {std::string("../x.txt"), std::string("out/made/x.txt"), std::string("out/secret.txt"),
        std::string("/tmp/x.txt"), std::string("."), std::string("note.txt")}) {
    Result<fs::path> refused = WritablePath(settings_, path);
    ASSERT_FALSE(refused) << path;
    EXPECT_NE(refused.error().message().find("is outside the workspace"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "made"));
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
  std::string text = platform::ReadFile(file).value() + "{\"message\": [cut off\n";
  ASSERT_TRUE(
      platform::WriteFile(file, text + R"({"message":{"role":"assistant","content":"yo"}})"));

  Result<Conversation> resumed = Conversation::Open(file);
  ASSERT_TRUE(resumed);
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
