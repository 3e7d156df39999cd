// What a start recognises as left by a killed flash: the names that carry the maker's process id,
// whether that process has ended, and taking down the automount rules and mount folders of ended
// processes while everything else stays.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/leftovers.h"
#include "platform/linux/automount_rule.h"
#include "platform/linux/loop_device.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"
#include "platform/volume_mounts.h"
#include "support/disk_snapshot.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "usb/mount_folders.h"

namespace brevault::platform {
namespace {

namespace fs = std::filesystem;
using testing::EndedProcessId;
using testing::TempDir;
using testing::WriteText;

TEST(PlatformLeftoversTest, NamesCarryTheMakersProcessAndLookalikesAreNotOurs) {
  using Parse = std::function<std::optional<long>(std::string_view)>;
  // The rule parser also returns the disk, checked against the one every valid rule case uses, and
  // is narrowed to the process id so all three parsers share one signature.
  const Parse rule = [](std::string_view name) -> std::optional<long> {
    std::optional<AutomountRuleOwner> owner = ParseAutomountRuleName(name);
    if (owner) {
      EXPECT_EQ(owner->disk, "nvme0n1");
    }
    return owner ? std::optional<long>(owner->processId) : std::nullopt;
  };
  const Parse loop = ParseLoopMakerName;
  const Parse folder = usb::MountFolderProcess;
  struct Case {
    // The reference binds to the named parsers above, which live until the test ends.
    const Parse& parse;
    std::string name;
    std::optional<long> process;
  };
  // Rule names refuse a leading zero, a sign, an empty disk and a trailing suffix. Loop names
  // refuse an empty or signed number and the 11-digit 12345678901, although it fits in a 64-bit
  // long. Folder names need boot or data after the id.
  const Case cases[] = {
      {rule, AutomountRuleName("nvme0n1", 4242), 4242},
      {rule, "90-brevault-flash-nvme0n1.rules", std::nullopt},  // no process in it
      {rule, "90-brevault-flash-12-.rules", std::nullopt},
      {rule, "90-brevault-flash-12-nvme0n1.rules.tmp", std::nullopt},
      {rule, "90-brevault-flash-012-nvme0n1.rules", std::nullopt},
      {rule, "90-brevault-flash--12-nvme0n1.rules", std::nullopt},
      {loop, LoopMakerName(4242), 4242},
      {loop, "/home/user/stick.img", std::nullopt},  // what losetup writes there
      {loop, "brevault-", std::nullopt},
      {loop, "brevault-12x", std::nullopt},
      {loop, "brevault-+12", std::nullopt},
      {loop, "brevault-12345678901", std::nullopt},
      {folder, "brevault-usb-4242-boot-0123456789", 4242},
      {folder, "brevault-usb-4242-data-0123456789", 4242},
      {folder, "brevault-usb-boot-0123456789", std::nullopt},  // no process in it
      {folder, "brevault-usb-4242-mount-0123456789", std::nullopt},
      {folder, "brevault-usb--4242-boot-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(c.name), c.process);
  }
}

TEST(PlatformLeftoversTest, OnlyAProcessThatIsGoneHasEnded) {
  EXPECT_TRUE(ProcessEnded(EndedProcessId()));
  // The parent, this process and process 1 all run, so none of them counts as ended.
  EXPECT_FALSE(ProcessEnded(getppid()));
  EXPECT_FALSE(ProcessEnded(getpid()));
  EXPECT_FALSE(ProcessEnded(1));  // runs, maybe under another user
  // At start-up nothing carries our own id yet: what does was made by an ended namesake.
  EXPECT_TRUE(MakerEnded(getpid()));
  // A running process other than this one is a maker that has not ended.
  EXPECT_FALSE(MakerEnded(getppid()));
}

TEST(PlatformLeftoversTest, RulesOfEndedProcessesGoEverythingElseStays) {
  TempDir folder;
  long ended = EndedProcessId();
  struct Case {
    std::string name;
    bool stays;
  };
  const Case cases[] = {
      {AutomountRuleName("brevaulttest0", ended), false},
      {AutomountRuleName("brevaulttest1", getppid()), true},  // its flash still runs
      {"90-brevault-flash-brevaulttest2.rules", true},
      {"99-local.rules", true},
  };
  for (const Case& c : cases) WriteText(folder.path() / c.name, "# rule\n");
  // A folder named like an ended process's rule; the check after the cleanup shows that removal
  // leaves folders alone.
  fs::create_directory(folder.path() / AutomountRuleName("brevaulttest3", ended));

  // Only the file named for the ended process is expected to go. A running maker's rule, a name
  // without an id and an unrelated rule all stay.
  RemoveLeftoverAutomountRules(folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(folder.path() / c.name), c.stays);
  }
  EXPECT_TRUE(fs::is_directory(folder.path() / AutomountRuleName("brevaulttest3", ended)));
}

TEST(UsbMountFoldersTest, FoldersCarryOurProcessAndLeftoversOfEndedOnesGo) {
  TempDir temp;
  // TMPDIR points at the scratch folder, so CreateMountFolders places both folders there and
  // CleanUpLeftoverMountFolders below looks there too.
  testing::ScopedEnv scoped("TMPDIR", temp.path().c_str());
  Result<usb::MountFolders> ours = usb::CreateMountFolders();
  ASSERT_TRUE(ours) << ours.error().message();
  EXPECT_EQ(ours->boot.parent_path(), temp.path());
  // MountFolderProcess reads this process's id back out of both folder names.
  EXPECT_EQ(usb::MountFolderProcess(ours->boot.filename().string()), getpid());
  EXPECT_EQ(usb::MountFolderProcess(ours->data.filename().string()), getpid());
  usb::CleanUpMountFolders(*ours);
  EXPECT_TRUE(fs::is_empty(temp.path()));

  const std::string ended = std::to_string(EndedProcessId());
  const std::string running = std::to_string(getppid());
  // A separate folder for the symbolic link to point at. Its file must survive, so the cleanup
  // never follows the link into it.
  TempDir elsewhere;
  WriteText(elsewhere.path() / "keep.txt", "kept");
  enum class Made { kFolder, kFolderWithFile, kLink, kOtherUsersFolder, kMounted };
  struct Case {
    std::string name;
    Made made;
    bool stays;
  };
  std::vector<Case> cases = {
      {"brevault-usb-" + ended + "-boot-1", Made::kFolder, false},
      {"brevault-usb-" + ended + "-data-2", Made::kFolderWithFile, true},  // never emptied
      {"brevault-usb-" + running + "-boot-3", Made::kFolder, true},
      {"brevault-usb-" + ended + "-boot-4", Made::kLink, true},
      {"brevault-usb-boot-5", Made::kFolder, true},
  };
  // Changing a folder's owner and mounting both need root, so these two cases exist only then.
  if (geteuid() == 0) {
    cases.push_back({"brevault-usb-" + ended + "-data-6", Made::kOtherUsersFolder, true});
    cases.push_back({"brevault-usb-" + ended + "-data-7", Made::kMounted, false});
  }
  for (const Case& c : cases) {
    fs::path path = temp.path() / c.name;
    if (c.made == Made::kLink) {
      fs::create_directory_symlink(elsewhere.path(), path);
      continue;
    }
    fs::create_directory(path);
    if (c.made == Made::kFolderWithFile) WriteText(path / "file.txt", "data");
    if (c.made == Made::kOtherUsersFolder) {
      // A folder owned by another user stays even though its name carries an ended id.
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    if (c.made == Made::kMounted) {
      ASSERT_TRUE(CheckRun(
          RunProcess({.command = {"mount", {"-t", "tmpfs", "tmpfs", path.string()}}}), "mount"));
      // The file lives on the tmpfs, so the folder is expected to go although it is not empty
      // until the mount is taken down, unlike the folder that holds a real file.
      WriteText(path / "on-the-volume.txt", "volume");
    }
  }

  usb::CleanUpLeftoverMountFolders();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path path = temp.path() / c.name;
    // symlink_status looks at the path itself, so a link counts as present whatever it points at.
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.stays);
    // No case, the mounted one included, may be left a mount point.
    EXPECT_FALSE(IsMountPoint(path));
  }
  EXPECT_EQ(testing::ReadText(elsewhere.path() / "keep.txt"), "kept");
}

}  // namespace
}  // namespace brevault::platform
