// A flash killed mid-way (kill -9) leaves its mounts, mount folders and loop device behind. A start
// of the program while the flash still runs leaves them alone; the first start after the kill
// takes them down and says so; and the same stick then flashes and verifies as if nothing had
// happened. As root, on a virtual stick, with the program itself as the child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "common/json.h"
#include "common/text.h"
#include "platform/process.h"
#include "support/cli_runner.h"
#include "support/disk_snapshot.h"
#include "support/flash_traces.h"
#include "support/stick_reader.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// SetUp regenerates the fixture ISO here on every test, through the fixture script.
const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";
const std::string kSource = BREVAULT_SOURCE_DIR;

using testing::Ran;

using testing::FlashTraces;

// A place in the flash's JSON output where the test stops and kills it: the first stdout line
// whose "event" equals `event` and whose data `reached` accepts. `verify` adds --verify, so that
// read-back stages such as "Comparing files" are printed at all.
struct KillPoint {
  std::string name;
  bool verify = false;  // the flash reads the stick back after writing
  std::string event;
  std::function<bool(const Json& data)> reached;
};

class UsbFlashKillTest : public ::testing::Test {
 protected:
  // Skips unless run as root with the disk tools. It then prepares the workspace and the "Office"
  // template through the program itself, so every flash below targets drive 0 of the one virtual
  // stick.
  void SetUp() override {
    if (geteuid() != 0 || !testing::DiskToolsPresent()) {
      GTEST_SKIP() << "needs root and the disk tools";
    }
    Result<platform::RunResult> built = platform::RunProcess(
        {.command = {"sh", {kSource + "/tests/fixtures/make_windows_iso.sh", kFixtures.string()}}});
    ASSERT_TRUE(platform::CheckRun(built, "fixtures"));
    fs::create_directories(TempFolder());
    // Kept so that traces can pick out the loop devices attached to this image.
    image_ = testing::AddVirtualStick(UsbDir(), {.uniqueId = "4b111"});
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"iso", "import", (kFixtures / "windows.iso").string()},
             {"iso", "extract"},
             {"iso", "select", "2"},
             {"templates", "save", "Office"}}) {
      Ran ran = Brevault(step);
      ASSERT_EQ(ran.code, 0) << ran;
    }
  }

  fs::path UsbDir() const { return home_.path() / "usb"; }
  // The children's temporary folder, where their mount folders go.
  fs::path TempFolder() const { return home_.path() / "tmp"; }

  // Each child gets the same stick folder, and TMPDIR points at TempFolder, the folder where
  // TracesOfFlash looks for mount folders.
  platform::Command Program(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--virtual-usb", UsbDir().string()});
    return testing::BrevaultCommand(home_.path(), std::move(args),
                                    {"TMPDIR=" + TempFolder().string()});
  }

  Ran Brevault(std::vector<std::string> args) const {
    return testing::RunBrevault(Program(std::move(args)));
  }

  // An empty FlashTraces means `pid` left no mounts, folders or loop devices for this image.
  FlashTraces TracesOf(long pid) const { return testing::TracesOfFlash(pid, TempFolder(), image_); }

  // Starts the flash, stops it at `point`, runs the program beside it, and kills the flash.
  // Returns its process id; 0 when it ended before the point.
  long KillFlashAt(const KillPoint& point, FlashTraces& stopped, Ran& beside) {
    std::vector<std::string> args = {"--json", "usb",        "flash",  "--drive",
                                     "0",      "--template", "Office", "--yes"};
    if (point.verify) args.push_back("--verify");
    Result<std::unique_ptr<platform::ChildProcess>> flash =
        platform::ChildProcess::Start(Program(args));
    EXPECT_TRUE(flash) << flash.error().message();
    if (!flash) return 0;
    platform::ChildProcess& child = **flash;
    child.CloseStdin();
    long pid = child.pid();
    std::string err;
    // Stderr is drained on its own thread while this thread reads stdout, so a full stderr pipe
    // cannot stall the child.
    std::thread errors([&] {
      (void)child.ReadLines(platform::ChildStream::kStderr, {},
                            [&](std::string_view line) { err.append(line).append("\n"); });
    });
    // Only the first matching line triggers the kill; lines already buffered after it are ignored.
    bool killed = false;
    (void)child.ReadLines(platform::ChildStream::kStdout, {}, [&](std::string_view line) {
      // Parsed with exceptions off, so a line that is not JSON yields a discarded value that the
      // is_object check skips.
      Json json = Json::parse(line, nullptr, false);
      if (killed || !json.is_object() || json.value("event", "") != point.event ||
          !point.reached(json["data"])) {
        return;
      }
      // The flash is stopped first, so the traces taken next are exactly those the kill leaves.
      // The "usb list" run beside it sees a live owner that it must leave alone.
      EXPECT_TRUE(testing::StopProcess(pid));
      stopped = TracesOf(pid);
      beside = Brevault({"usb", "list"});
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      killed = true;
    });
    // Reached once stdout closes, which the kill causes.
    platform::ExitStatus status = child.Wait();
    errors.join();
    EXPECT_TRUE(killed) << "the flash ended before the kill point: " << status.Describe() << "\n"
                        << err;
    // A flash that ran past its point must have exited on its own, with no signal.
    EXPECT_EQ(status.signal, killed ? SIGKILL : 0);
    return killed ? pid : 0;
  }

  testing::TempDir home_;
  fs::path image_;
};

TEST_F(UsbFlashKillTest, TheNextStartTakesDownWhatAKilledFlashLeftAndTheStickFlashesAgain) {
  // Builds a predicate that matches the event's stage name exactly.
  auto stage = [](std::string name) {
    return [name](const Json& data) { return data.value("stage", "") == name; };
  };
  const KillPoint points[] = {
      {"after partitioning", false, "flash-progress",
       [](const Json& data) {
         // Matches the first progress event of any stage after partitioning, so partitioning is
         // done but copying has barely begun.
         std::string name = data.value("stage", "");
         return name != "Verifying drive" && name != "Partitioning drive";
       }},
      {"copying install.wim", false, "flash-progress", stage("Making Brevault USB bootable")},
      {"finalizing", false, "flash-progress", stage("Finalizing USB")},
      {"reading the stick back", true, "verify-progress", stage("Comparing files")},
  };
  // All points reuse one stick; each iteration ends with a good flash, so the next starts from a
  // flashed stick.
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.name);
    FlashTraces stopped;
    Ran beside;
    long pid = KillFlashAt(point, stopped, beside);
    ASSERT_NE(pid, 0);

    // A start while the flash ran left its mounts, folders and loop device alone.
    EXPECT_EQ(beside.code, 0) << beside;
    // One mount and one folder per partition are expected at every kill point.
    EXPECT_EQ(stopped.mounts.size(), 2u) << stopped;
    EXPECT_EQ(stopped.folders.size(), 2u) << stopped;
    EXPECT_NE(stopped.loops, "") << stopped;
    // The start beside the stopped flash changed nothing of what it left.
    EXPECT_EQ(TracesOf(pid), stopped);

    Ran next = Brevault({"usb", "list"});
    EXPECT_EQ(next.code, 0) << next;
    EXPECT_EQ(TracesOf(pid), FlashTraces{}) << next;
    // The traces' loop text starts with the device name; everything from the first ':' on is cut,
    // so "/dev/loop3: ..." gives "/dev/loop3".
    std::string loop = stopped.loops.substr(0, stopped.loops.find(':'));
    EXPECT_THAT(next.err, HasSubstr(fmt::format("Start-up clean-up: detached {} ({}) left by "
                                                "process {}",
                                                loop, image_.string(), pid)));
    for (const std::string& folder : stopped.folders) {
      EXPECT_THAT(next.err, HasSubstr(fmt::format("Start-up clean-up: unmounted {} left by "
                                                  "process {}",
                                                  folder, pid)));
      EXPECT_THAT(next.err, HasSubstr(fmt::format("Start-up clean-up: removed {} left by "
                                                  "process {}",
                                                  folder, pid)));
    }

    Ran flashed = Brevault(
        {"--json", "usb", "flash", "--drive", "0", "--template", "Office", "--yes", "--verify"});
    ASSERT_EQ(flashed.code, 0) << flashed;
    // Searching back from size()-2 skips the final newline. For "a\nb\n" it finds index 1 and
    // parses "b\n"; with one line, npos+1 wraps to 0 and the whole output is parsed.
    Json last =
        Json::parse(flashed.out.substr(flashed.out.rfind('\n', flashed.out.size() - 2) + 1));
    // An empty mismatch list means the read-back found the stick equal to its sources.
    EXPECT_EQ(last["result"]["verification"]["mismatches"], Json::array()) << flashed;
    // The new flash under a new process leaves nothing behind either, and no trace of the killed
    // one returns.
    EXPECT_EQ(TracesOf(pid), FlashTraces{});
  }
}

}  // namespace
}  // namespace brevault
