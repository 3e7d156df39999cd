/*
 * Checks how resolveAgentWorkerCommand picks the worker program from AgentWorkerPlaces. It also
 * checks what buildAgentWorkerEnv appends to the worker's environment. The fixture roots the
 * places in a temporary folder and stubs the bun PATH lookup and the tool-set lookup with members
 * a test can empty to make them fail. Touch creates candidate files with chosen modification
 * times, because a development script is weighed against builds by those times.
 */
#include <gtest/gtest.h>

#include "agent/agent_worker.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

class AgentWorkerCommandTest : public ::testing::Test {
 protected:
  // Both lookups read the members at call time, so clearing bun_ or setting toolSet_ later changes
  // the next resolve.
  AgentWorkerCommandTest() {
    places_.executableDir = dir_.path() / "app";
    places_.workingDir = dir_.path() / "checkout";
    places_.lookPath = [this](std::string_view) -> Result<std::string> {
      if (bun_.empty()) return Fail("exec: \"bun\": executable file not found in $PATH");
      return bun_;
    };
    places_.toolSetWorker = [this]() -> Result<fs::path> {
      if (toolSet_.empty()) return Fail("tool set is damaged");
      return toolSet_;
    };
  }

  fs::path Touch(const fs::path& path, fs::file_time_type when) {
    EXPECT_TRUE(platform::MakeDirs(path.parent_path()));
    EXPECT_TRUE(platform::WriteFile(path, "x"));
    fs::last_write_time(path, when);
    return path;
  }

  // A failed resolve is reported and becomes an empty command, so the following comparisons fail
  // instead of the test stopping.
  AgentWorkerCommand Resolve() {
    Result<AgentWorkerCommand> command = resolveAgentWorkerCommand(places_);
    EXPECT_TRUE(command) << command.error().message();
    return command.value_or(AgentWorkerCommand{});
  }

  testing::TempDir dir_;
  AgentWorkerPlaces places_;
  std::string bun_ = "/usr/local/bin/bun";
  fs::path toolSet_;
  fs::file_time_type now_ = fs::file_time_type::clock::now();
};

// With no candidate file and no tool set, resolution fails with the build hint. The tool set is
// used only while no file candidate exists.
TEST_F(AgentWorkerCommandTest, CandidatesInOrderAndTheToolSetLast) {
  EXPECT_EQ(resolveAgentWorkerCommand(places_).error().message(),
            "Olvi Agent worker binary not found. Build it with `cd agent-worker && bun run "
            "build`.");
  toolSet_ = "/data/tools/sets/abc/olvi-worker.exe";
  EXPECT_EQ(Resolve().program, toolSet_.string());

  // Later candidates first, so each new file must win over the ones before it.
  fs::path cwdTools = Touch(*places_.workingDir / "tools" / "olvi-worker.exe", now_);
  EXPECT_EQ(Resolve().program, cwdTools.string());
  fs::path cwdBin = Touch(*places_.workingDir / "bin" / "olvi-worker.exe", now_);
  EXPECT_EQ(Resolve().program, cwdBin.string());
  fs::path exeTools = Touch(*places_.executableDir / "tools" / "olvi-worker.exe", now_);
  EXPECT_EQ(Resolve().program, exeTools.string());
  // A folder of that name is no candidate.
  ASSERT_TRUE(platform::MakeDirs(*places_.executableDir / "olvi-worker.exe"));
  // The folder is skipped, so the file under the executable's tools folder stays chosen.
  EXPECT_EQ(Resolve().program, exeTools.string());
  // A built binary runs with no arguments.
  EXPECT_TRUE(Resolve().args.empty());
}

// While the script under agent-worker is newer than the build, it runs through bun as "run
// <script>". Making the build an hour newer than the script switches the choice to the build.
TEST_F(AgentWorkerCommandTest, ADevelopmentScriptBeatsOlderBuilds) {
  fs::path script = Touch(*places_.workingDir / "agent-worker" / "index.ts", now_);
  fs::path bin =
      Touch(*places_.workingDir / "bin" / "olvi-worker.exe", now_ - std::chrono::hours(1));
  AgentWorkerCommand command = Resolve();
  EXPECT_EQ(command.program, bun_);
  EXPECT_EQ(command.args, (std::vector<std::string>{"run", script.string()}));

  fs::last_write_time(bin, now_ + std::chrono::hours(1));
  EXPECT_EQ(Resolve().program, bin.string());

  // Without bun the script does not count, and an older build is used as it is.
  fs::last_write_time(bin, now_ - std::chrono::hours(1));
  bun_.clear();
  EXPECT_EQ(Resolve().program, bin.string());
}

// The worker's own variables come last, after the inherited ones that start with PATH. The proxy
// bypass is set under both the upper-case and lower-case names.
TEST(AgentWorkerEnv, OwnSettingsFollowTheSystemEssentials) {
  std::vector<std::string> env =
      buildAgentWorkerEnv("http://127.0.0.1:5/llm", "tok", "model", "/w", "/a", "/t");
  // Exactly these eight entries end the list.
  ASSERT_GE(env.size(), 8u);
  std::vector<std::string> tail(env.end() - 8, env.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "NO_PROXY=127.0.0.1,localhost", "no_proxy=127.0.0.1,localhost",
                      "OLVI_LLM_BASE_URL=http://127.0.0.1:5/llm", "OLVI_LLM_TOKEN=tok",
                      "OLVI_MODEL_ID=model", "OLVI_WORKSPACE_DIR=/w", "OLVI_AGENT_DIR=/a",
                      "OLVI_TEMPLATES_DIR=/t"}));
  // The first entry copies this process's PATH.
  EXPECT_EQ(env.front(), std::string("PATH=") + std::getenv("PATH"));
}

}  // namespace
}  // namespace brevault
