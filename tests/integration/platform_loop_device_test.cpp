// Virtual drives on loop devices (as root): an image is opened once, checked and attached as the
// opened file; an image a loop device already holds is refused, whoever attached it; and at
// start-up the devices of processes that have ended are detached while a running process keeps
// its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/disks.h"
#include "platform/leftovers.h"
#include "platform/linux/loop_device.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Each image is 16 MiB, 16777216 bytes, created sparse.
constexpr int64_t kImageBytes = 16 << 20;

// Unlike the plain output helper, this trims, so a device name compares without its newline and
// "no holders" compares equal to "".
std::string Output(const std::string& program, const std::vector<std::string>& args) {
  Result<RunResult> run = RunProcess({.command = {program, args}});
  Status checked = CheckRun(run, program);
  EXPECT_TRUE(checked) << checked.error().message();
  return checked ? std::string(TrimSpace(run->out)) : std::string();
}

// A child process that attaches a loop device and runs until it is killed, which leaves its
// device attached, as a killed flash does.
class AttachingChild {
 public:
  // The child writes the device name or "error: " and its message into a pipe and closes its end;
  // the parent closes its own write end first, so its read loop stops at end of file once the
  // child's line is in, while the child sleeps in pause until killed.
  explicit AttachingChild(const DiskHardware& disk) {
    int report[2];
    // If the pipe cannot be made, no child starts, pid_ stays -1 and device() stays empty, which
    // the callers' starts_with checks catch.
    if (pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child attaches under its own process id, so the device's recorded maker is not the
      // test process.
      Result<std::string> device = AttachVirtualImage(disk, false);
      std::string line = device ? *device : "error: " + device.error().message();
      (void)!write(report[1], line.data(), line.size());
      close(report[1]);
      // pause keeps the child alive without exiting, and SIGKILL later ends it without any
      // cleanup, so its device stays attached.
      for (;;) pause();
    }
    close(report[1]);
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(report[0], buffer, sizeof buffer)) > 0) device_.append(buffer, got);
    close(report[0]);
  }
  ~AttachingChild() { Kill(); }

  // The device it attached, or its error.
  const std::string& device() const { return device_; }
  // SIGKILL followed by waitpid reaps the child so its pid counts as ended; resetting pid_ makes a
  // second Kill, and the destructor, do nothing.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string device_;
};

class PlatformLoopDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    for (const char* program : {"losetup", "partx"}) {
      if (!LookPath(program)) GTEST_SKIP() << program << " is not installed";
    }
  }
  void TearDown() override {
    // Detaches every loop device backed by a file in this test's folder, whoever attached it, so a
    // failed test leaves no devices behind for the next.
    for (const AttachedLoop& loop : ListAttachedLoops()) {
      if (loop.backingFile.starts_with(dir_.path().string())) (void)DetachLoopDevice(loop.device);
    }
  }

  DiskHardware Image(const std::string& name) {
    fs::path image = dir_.path() / name;
    testing::WriteText(image, "");
    fs::resize_file(image, kImageBytes);
    // The description a listing would give: device is the image path, and sizeBytes matches the
    // file until a case changes it.
    return DiskHardware{.device = image.string(), .isVirtual = true, .sizeBytes = kImageBytes};
  }
  // The devices holding `image`, as losetup sees them.
  std::string Holders(const DiskHardware& image) { return Output("losetup", {"-j", image.device}); }

  TempDir dir_;
};

TEST_F(PlatformLoopDeviceTest, TheOpenedImageIsCheckedAndAttachedWithOurProcess) {
  DiskHardware image = Image("stick.img");
  struct Case {
    std::string what;
    std::function<DiskHardware()> listed;
    std::string refusal;  // empty: attached
  };
  const Case cases[] = {
      {"the listed image", [&] { return image; }, ""},
      {"an image that grew since it was listed",
       [&] {
         DiskHardware grown = Image("grown.img");
         // The file is 16 MiB but the listing says 512 bytes less, so the size check on the opened
         // file refuses it.
         grown.sizeBytes -= 512;
         return grown;
       },
       "image " + (dir_.path() / "grown.img").string() +
           " is not the one listed: its size changed"},
      {"a link in place of the image",
       [&] {
         // The link points at the real image, so only a refusal to follow the link can make the
         // attach fail; the expected text is open's error for a symbolic link it does not follow.
         fs::create_symlink(image.device, dir_.path() / "link.img");
         DiskHardware link = image;
         link.device = (dir_.path() / "link.img").string();
         return link;
       },
       "failed to attach " + (dir_.path() / "link.img").string() + " to a loop device: open " +
           (dir_.path() / "link.img").string() + ": too many levels of symbolic links"},
      {"a folder in place of the image",
       [&] {
         fs::create_directory(dir_.path() / "folder.img");
         DiskHardware folder = image;
         folder.device = (dir_.path() / "folder.img").string();
         return folder;
       },
       "failed to attach " + (dir_.path() / "folder.img").string() + " to a loop device: open " +
           (dir_.path() / "folder.img").string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskHardware listed = c.listed();
    Result<std::string> device = AttachVirtualImage(listed, false);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(device);
      EXPECT_EQ(device.error().message(), c.refusal);
      // A refusal attaches nothing: losetup shows no holder of the path.
      EXPECT_EQ(Holders(listed), "");
      continue;
    }
    ASSERT_TRUE(device) << device.error().message();
    bool found = false;
    for (const AttachedLoop& loop : ListAttachedLoops()) {
      if (loop.device != *device) continue;
      found = true;
      EXPECT_EQ(loop.backingFile, image.device);
      // The attached device records the process that attached it, and it is not marked as
      // detaching.
      EXPECT_EQ(loop.maker, getpid());
      EXPECT_FALSE(loop.detaching);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(DetachLoopDevice(*device));
  }
}

TEST_F(PlatformLoopDeviceTest, AnImageALoopDeviceHoldsIsNeverAttachedAgain) {
  DiskHardware image = Image("stick.img");
  Result<std::string> ours = AttachVirtualImage(image, false);
  ASSERT_TRUE(ours) << ours.error().message();
  // Writable and read-only requests are both refused while our own device holds the image.
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    Result<std::string> again = AttachVirtualImage(image, readOnly);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              fmt::format("image {} is already attached to {}", image.device, *ours));
  }
  ASSERT_TRUE(DetachLoopDevice(*ours));

  // Attached by hand, without our mark.
  std::string byHand = Output("losetup", {"--find", "--show", image.device});
  Result<std::string> again = AttachVirtualImage(image, true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            fmt::format("image {} is already attached to {}", image.device, byHand));
  // The output is trimmed, so a single holder line has no newline.
  EXPECT_EQ(Holders(image).find('\n'), std::string::npos);  // one device only
  Output("losetup", {"-d", byHand});

  // Once the hand-made device is detached, the image attaches again.
  Result<std::string> free = AttachVirtualImage(image, true);
  ASSERT_TRUE(free) << free.error().message();
  EXPECT_TRUE(DetachLoopDevice(*free));
}

TEST_F(PlatformLoopDeviceTest, DevicesOfEndedProcessesAreDetachedRunningOnesAndOthersStay) {
  DiskHardware left = Image("left.img");
  DiskHardware running = Image("running.img");
  DiskHardware byHand = Image("by-hand.img");
  // Both children attach before either is killed, and each result must be a loop device name
  // rather than an error line.
  AttachingChild ended(left);
  AttachingChild runs(running);
  ASSERT_TRUE(ended.device().starts_with("/dev/loop")) << ended.device();
  ASSERT_TRUE(runs.device().starts_with("/dev/loop")) << runs.device();
  ended.Kill();
  // A third image is attached by hand, without any process mark.
  Output("losetup", {"--find", "--show", byHand.device});

  // Until the next start, the ended run's device keeps the image from being attached twice.
  Result<std::string> refused = AttachVirtualImage(left, false);
  ASSERT_FALSE(refused);
  // The refusal tells a device left by an ended run apart from other holders and says how to clear
  // it.
  EXPECT_EQ(refused.error().message(),
            fmt::format("image {} is already attached to {} by a Brevault run that ended; "
                        "starting Brevault again detaches it",
                        left.device, ended.device()));

  // Detaches only the device whose maker has ended; the running child's device and the unmarked
  // one stay.
  CleanUpLeftoverDisks();
  EXPECT_EQ(Holders(left), "");
  EXPECT_NE(Holders(running), "");
  EXPECT_NE(Holders(byHand), "");

  runs.Kill();
  // After the second child is killed its device goes too, while the one attached by hand is still
  // left.
  CleanUpLeftoverDisks();
  EXPECT_EQ(Holders(running), "");
  EXPECT_NE(Holders(byHand), "");
}

}  // namespace
}  // namespace brevault::platform
