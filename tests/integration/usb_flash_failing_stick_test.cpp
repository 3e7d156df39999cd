// A stick that fails under the flash: smaller than it claims (its image lives on a file system
// that runs out), and write-protected. Each flash fails with a message that
// names its step, takes down its own mounts, mount folders and loop device, leaves nothing for the
// next start to clean, and the program then flashes a good stick. As root, on virtual sticks,
// with the program itself as the child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <fmt/format.h>

#include "common/json.h"
#include "platform/process.h"
#include "support/cli_runner.h"
#include "support/flash_traces.h"
#include "support/stick_reader.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::FlashTraces;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Ran;
using ::testing::StartsWith;

const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";

Status RunTool(std::string program, std::vector<std::string> args) {
  return platform::CheckRun(
      platform::RunProcess({.command = {std::move(program), std::move(args)}}), "command");
}

struct FailingStick {
  std::string name;
  std::string expected;  // how the failure text begins: the failed step
  // Makes the stick in `dir` and returns the image.
  std::function<fs::path(const fs::path& dir)> make;
};

class UsbFlashFailingStickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !testing::DiskToolsPresent()) {
      GTEST_SKIP() << "needs root and the disk tools";
    }
    ASSERT_TRUE(RunTool(
        "sh", {BREVAULT_SOURCE_DIR "/tests/fixtures/make_windows_iso.sh", kFixtures.string()}));
    fs::create_directories(TempFolder());
    goodImage_ = testing::AddVirtualStick(home_.path() / "good", {.uniqueId = "600d"});
    // A payload larger than the small stick's room, copied after install.wim.
    fs::path asset = home_.path() / "payload.bin";
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 5);
    std::string payload;
    for (int i = 0; i < 48; ++i) payload += block + std::to_string(i);
    testing::WriteText(asset, payload);
    for (const std::vector<std::string>& step : std::vector<std::vector<std::string>>{
             {"iso", "import", (kFixtures / "windows.iso").string()},
             {"iso", "extract"},
             {"iso", "select", "2"},
             {"scripts", "save", "Setup", "--content", "Write-Host setup", "--asset",
              asset.string()},
             {"templates", "save", "Office"}}) {
      Ran ran = Brevault(home_.path() / "good", step);
      ASSERT_EQ(ran.code, 0) << ran;
    }
  }

  void TearDown() override {
    for (const fs::path& mount : mounts_) (void)::umount2(mount.c_str(), MNT_DETACH);
  }

  fs::path TempFolder() const { return home_.path() / "tmp"; }

  Ran Brevault(const fs::path& usbDir, std::vector<std::string> args) const {
    args.insert(args.begin(), {"--virtual-usb", usbDir.string()});
    return testing::RunBrevault(testing::BrevaultCommand(home_.path(), std::move(args),
                                                         {"TMPDIR=" + TempFolder().string()}));
  }

  fs::path Mount(const fs::path& dir, const std::string& type, const std::string& source,
                 unsigned long flags, const std::string& options) {
    fs::create_directories(dir);
    EXPECT_EQ(::mount(source.c_str(), dir.c_str(), type.c_str(), flags, options.c_str()), 0)
        << dir << ": " << strerror(errno);
    mounts_.push_back(dir);
    return dir;
  }

  // Flashes the stick of `usbDir`; returns what the flash printed, and its process id.
  Ran Flash(const fs::path& usbDir, long& pid) {
    Result<std::unique_ptr<platform::ChildProcess>> flash = platform::ChildProcess::Start(
        testing::BrevaultCommand(home_.path(),
                                 {"--virtual-usb", usbDir.string(), "--json", "usb", "flash",
                                  "--drive", "0", "--template", "Office", "--yes"},
                                 {"TMPDIR=" + TempFolder().string()}));
    EXPECT_TRUE(flash) << flash.error().message();
    if (!flash) return {};
    platform::ChildProcess& child = **flash;
    child.CloseStdin();
    pid = child.pid();
    Ran ran;
    std::thread errors([&] {
      (void)child.ReadLines(platform::ChildStream::kStderr, {},
                            [&](std::string_view line) { ran.err.append(line).append("\n"); });
    });
    (void)child.ReadLines(platform::ChildStream::kStdout, {},
                          [&](std::string_view line) { ran.out.append(line).append("\n"); });
    ran.code = child.Wait().code;
    errors.join();
    return ran;
  }

  testing::TempDir home_;
  fs::path goodImage_;
  std::vector<fs::path> mounts_;
};

TEST_F(UsbFlashFailingStickTest, AFailingStickEndsTheFlashCleanlyAndTheNextFlashSucceeds) {
  const FailingStick sticks[] = {
      {"smaller than it claims", "failed to copy Softwares data: ",
       [&](const fs::path& dir) {
         // 40 MiB of room under a 3 GiB image: the partitions fit, the 48 MiB payload does not.
         Mount(dir, "tmpfs", "tmpfs", 0, "size=40m");
         return testing::AddVirtualStick(dir, {.uniqueId = "5a11"});
       }},
      {"write-protected", "partitioning failed: ",
       [&](const fs::path& dir) {
         fs::path image = testing::AddVirtualStick(home_.path() / "writable", {.uniqueId = "0e"});
         // Opening the medium for writing fails with "read-only file system", as it does for a
         // write-protected disk.
         Mount(dir, "", (home_.path() / "writable").string(), MS_BIND, "");
         Mount(dir, "", "", MS_REMOUNT | MS_BIND | MS_RDONLY, "");
         mounts_.pop_back();
         return dir / image.filename();
       }},
  };
  for (const FailingStick& stick : sticks) {
    SCOPED_TRACE(stick.name);
    fs::path dir = home_.path() / ("stick-" + std::to_string(&stick - sticks));
    fs::path image = stick.make(dir);
    long pid = 0;
    Ran failed = Flash(dir, pid);

    EXPECT_EQ(failed.code, 1) << failed;
    std::vector<Json> lines = failed.Lines();
    ASSERT_FALSE(lines.empty()) << failed;
    std::string error = lines.back().value("error", "");
    EXPECT_THAT(error, StartsWith(stick.expected)) << failed;
    bool recorded = false;
    for (const Json& line : lines) {
      if (line.value("event", "") != "flash:finished") continue;
      recorded = true;
      EXPECT_EQ(line["data"]["state"], "failed");
      EXPECT_EQ(line["data"]["error"], error);
    }
    EXPECT_TRUE(recorded) << failed;
    EXPECT_EQ(testing::TracesOfFlash(pid, TempFolder(), image), FlashTraces{}) << failed;

    // Nothing was left for the next start, and a good stick flashes.
    Ran next = Brevault(home_.path() / "good", {"usb", "list"});
    EXPECT_EQ(next.code, 0) << next;
    EXPECT_THAT(next.err, Not(HasSubstr("clean-up"))) << next;
    Ran good = Brevault(home_.path() / "good",
                        {"usb", "flash", "--drive", "0", "--template", "Office", "--yes"});
    EXPECT_EQ(good.code, 0) << good;
  }
}

}  // namespace
}  // namespace brevault
