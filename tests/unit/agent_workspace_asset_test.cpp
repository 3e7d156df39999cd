/*
 * Checks resolveWorkspaceAssetPath, which turns a relative asset path into the real path of a file
 * inside the agent workspace, or refuses it with a message. SetUp builds a workspace holding a
 * file, a nested file, an empty nested folder and three symlinks: one to an outside file, one to
 * an inside file and one to an outside folder. Expected paths are compared with fs::canonical of
 * the workspace, because results are real paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/bridge_workspace.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

// workspace/        out/secret.txt beside it
//   notes.txt  sub/tool.ps1  sub/deeper/  link-out -> ../out/secret.txt  link-in -> notes.txt
class AgentWorkspaceAssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::MakeDirs(workspace_ / "sub" / "deeper"));
    ASSERT_TRUE(platform::MakeDirs(dir_.path() / "out"));
    ASSERT_TRUE(platform::WriteFile(workspace_ / "notes.txt", "n"));
    ASSERT_TRUE(platform::WriteFile(workspace_ / "sub" / "tool.ps1", "t"));
    ASSERT_TRUE(platform::WriteFile(dir_.path() / "out" / "secret.txt", "s"));
    fs::create_symlink("../out/secret.txt", workspace_ / "link-out");
    fs::create_symlink("notes.txt", workspace_ / "link-in");
    // dir-out points at the outside folder, so a path through it escapes even though its text
    // stays inside the workspace.
    fs::create_symlink("../out", workspace_ / "dir-out");
  }

  testing::TempDir dir_;
  fs::path workspace_ = dir_.path() / "workspace";
};

TEST_F(AgentWorkspaceAssetTest, FilesInsideResolveToTheirRealPath) {
  struct Case {
    std::string asset;
    fs::path file;
  };
  // Input is trimmed, backslashes act as separators, .. segments that stay inside are allowed, and
  // an inside link resolves to its target.
  const Case cases[] = {
      {"notes.txt", "notes.txt"},        {" sub/tool.ps1 ", "sub/tool.ps1"},
      {"sub\\tool.ps1", "sub/tool.ps1"}, {"sub/deeper/../tool.ps1", "sub/tool.ps1"},
      {"link-in", "notes.txt"},
  };
  fs::path real = fs::canonical(workspace_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset);
    auto resolved = resolveWorkspaceAssetPath(workspace_, c.asset);
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(*resolved, real / c.file);
  }
}

TEST_F(AgentWorkspaceAssetTest, RefusesWhatLeavesTheWorkspaceOrIsNoFile) {
  struct Case {
    std::string asset;
    std::string messageStart;
  };
  // Empty, upward, absolute and drive-letter paths, and nul.txt, are refused with the
  // relative-path message. A link that leads outside, or "." (which resolves to the workspace
  // itself), counts as escaping. A folder is refused, and a missing file gets the system's error
  // text appended.
  const Case cases[] = {
      {"", "workspace asset path cannot be empty"},
      {"../out/secret.txt",
       R"(workspace asset path "../out/secret.txt" must be a relative path inside the agent workspace)"},
      {"/etc/passwd",
       R"(workspace asset path "/etc/passwd" must be a relative path inside the agent workspace)"},
      {"C:/x.txt",
       R"(workspace asset path "C:/x.txt" must be a relative path inside the agent workspace)"},
      {"nul.txt",
       R"(workspace asset path "nul.txt" must be a relative path inside the agent workspace)"},
      {"link-out", R"(workspace asset "link-out" escapes the agent workspace)"},
      {"dir-out/secret.txt", R"(workspace asset "dir-out/secret.txt" escapes the agent workspace)"},
      {".", R"(workspace asset "." escapes the agent workspace)"},
      {"sub", R"(workspace asset "sub" is a directory; pass individual file paths)"},
      {"missing.txt", R"(workspace asset "missing.txt" could not be found: )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asset);
    auto resolved = resolveWorkspaceAssetPath(workspace_, c.asset);
    ASSERT_FALSE(resolved);
    // Only the start of the message is compared, because the missing-file message ends with
    // system-specific text.
    EXPECT_TRUE(resolved.error().message().starts_with(c.messageStart))
        << resolved.error().message();
  }
}

// A blank workspace argument is refused as unconfigured. A workspace folder that does not exist
// fails while being resolved.
TEST_F(AgentWorkspaceAssetTest, NeedsAWorkspace) {
  EXPECT_EQ(resolveWorkspaceAssetPath(" ", "a").error().message(),
            "agent workspace directory is not configured");
  auto missing = resolveWorkspaceAssetPath(dir_.path() / "none", "a");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(
      missing.error().message().starts_with("failed to resolve agent workspace directory: "))
      << missing.error().message();
}

}  // namespace
}  // namespace brevault
