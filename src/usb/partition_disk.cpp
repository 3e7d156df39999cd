/*
 * Re-identifies the selected drive and refuses before any write when its disk number or medium has
 * changed. It then parses the built diskpart script, opens the disk writable and runs the plan
 * under a ticking progress, and finally waits for both partitions to mount. The deadline is fixed
 * before re-identification, so the whole script run shares one 120-second budget counted from the
 * start of partitionDisk.
 */
#include "usb/partition_disk.h"

#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "common/log.h"
#include "common/text.h"
#include "usb/disk_script.h"
#include "usb/drives.h"
#include "usb/progress_ticker.h"

namespace brevault::usb {

namespace {

constexpr auto kPartitionLimit = std::chrono::seconds(120);
constexpr auto kMountLimit = std::chrono::seconds(30);
constexpr auto kTickInterval = std::chrono::milliseconds(350);
constexpr std::string_view kStage = "Partitioning drive";

// The script's run on this system: open the disk the script selects and carry the plan out.
Status RunScript(App& app, const IdentifiedDrive& drive, const std::string& script,
                 std::chrono::steady_clock::time_point deadline,
                 std::unique_ptr<platform::WritableDisk>& opened, std::string& transcript) {
  Result<DiskScriptPlan> plan = ParseDiskpartScript(script);
  if (!plan) return Fail(plan.error());
  // The script is built for identified.diskNumber, so a parsed plan that names another disk is
  // stopped here, before the disk is opened.
  if (plan->diskNumber != drive.diskNumber) {
    return Fail(fmt::format("diskpart script selects disk {}, not disk {}", plan->diskNumber,
                            drive.diskNumber));
  }
  Result<std::unique_ptr<platform::WritableDisk>> disk =
      platform::WritableDisk::Open(drive.hardware, app.usb.virtualUsbDir.has_value());
  if (!disk) return Fail(disk.error());
  // Handed out before the plan runs, so a failing plan still leaves the disk with the caller to
  // release.
  opened = std::move(*disk);
  opened->SetDeadline(deadline);
  return RunDiskScriptPlan(*plan, *opened, transcript);
}

}  // namespace

Status partitionDisk(App& app, const IdentifiedDrive& identified, const USBDriveInfo& selected,
                     const MountFolders& folders, const FlashProgressSink& progress,
                     std::unique_ptr<platform::WritableDisk>& opened) {
  auto deadline = std::chrono::steady_clock::now() + kPartitionLimit;
  Result<IdentifiedDrive> drive = reidentifyDrive(app, selected.id, selected);
  // Nothing has been written yet: these are refusals.
  if (!drive) {
    return Refuse(Error::Wrap("final drive re-verification failed", drive.error()));
  }
  const int diskNumber = identified.diskNumber;
  if (drive->diskNumber != diskNumber) {
    return Refuse(fmt::format("final drive re-verification failed: {} is now disk {}", selected.id,
                              drive->diskNumber));
  }
  // A matching disk number with a different diskSequence is refused as a replaced medium.
  if (drive->hardware.diskSequence != identified.hardware.diskSequence) {
    return Refuse(fmt::format(
        "final drive re-verification failed: the medium in {} was replaced since it was "
        "identified",
        drive->hardware.device));
  }

  std::string script = BuildDiskpartScript(diskNumber, folders.boot, folders.data);
  std::string transcript;
  Status ran;
  {
    ProgressTicker ticker(progress, std::string(kStage), "Creating partitions and formatting...",
                          kTickInterval);
    ran = RunScript(app, *drive, script, deadline, opened, transcript);
  }
  // Only the log gets the script; the returned error carries the trimmed transcript followed by
  // the plan's own error.
  if (!ran) {
    LogLine(fmt::format("diskpart script that failed:\n{}", script));
    return Fail(
        fmt::format("diskpart failed:\n{}\n{}", TrimSpace(transcript), ran.error().message()));
  }

  progress({std::string(kStage), 99, "Waiting for partitions to become ready..."});
  if (Status ready = WaitForMountPath(folders.boot, kMountLimit); !ready) {
    return Fail("FAT32 partition (Brevault) did not become ready", ready.error());
  }
  progress({std::string(kStage), 99, "Verifying NTFS partition mount..."});
  if (Status ready = WaitForMountPath(folders.data, kMountLimit); !ready) {
    return Fail("NTFS partition (Brevault Extra) did not become ready", ready.error());
  }
  progress({std::string(kStage), 100, "Drive partitioned successfully"});
  return Ok();
}

}  // namespace brevault::usb
