#include "usb/verify.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "app/tool_set.h"
#include "common/log.h"
#include "image/editions.h"
#include "platform/admin.h"
#include "platform/automount_guard.h"
#include "platform/disk_reader.h"
#include "usb/drives.h"
#include "usb/flash_payload.h"
#include "usb/mount_folders.h"
#include "usb/run_record.h"
#include "usb/transfer_rate.h"
#include "usb/verify_compare.h"
#include "usb/verify_layout.h"
#include "usb/verify_plan.h"

namespace brevault {

namespace {

namespace fs = std::filesystem;

constexpr const char* kCompareStage = "Comparing files";

// "verify-progress" events: one per stage, then one whenever the percent grows.
class VerifyReporter {
 public:
  VerifyReporter(App& app, usb::RunRecord& record)
      : app_(app), record_(record), rate_(std::chrono::steady_clock::now()) {}

  void Stage(const std::string& stage, int percent) { Emit(stage, percent, true); }

  void Bytes(int64_t readBytes, int64_t totalBytes) {
    rate_.Update(std::chrono::steady_clock::now(), readBytes);
    remainingBytes_ = std::max<int64_t>(totalBytes - readBytes, 0);
    int percent = totalBytes > 0
                      ? static_cast<int>(std::min<int64_t>(readBytes * 100 / totalBytes, 100))
                      : 100;
    Emit(kCompareStage, percent, false);
  }

 private:
  void Emit(const std::string& stage, int percent, bool stageChanged) {
    percent = std::max(percent, percent_);
    if (!stageChanged && percent <= percent_) return;
    percent_ = percent;
    record_.Progress(stage, percent, "");
    Json payload{{"stage", stage},
                 {"percent", percent},
                 {"bytesPerSecond", static_cast<int64_t>(rate_.bytesPerSecond().value_or(0))}};
    if (std::optional<int64_t> eta = rate_.EtaSeconds(remainingBytes_); eta && !stageChanged) {
      payload["etaSeconds"] = *eta;
    }
    EmitEvent(&app_, "verify-progress", payload);
  }

  App& app_;
  usb::RunRecord& record_;
  usb::TransferRate rate_;
  int64_t remainingBytes_ = 0;
  int percent_ = 0;
};

// The stick opened read-only with both partitions mounted; taken down on every way out, the
// mounts before the disk.
struct ReadBackMedia {
  usb::MountFolders folders;
  std::unique_ptr<platform::ReadOnlyDisk> disk;
  ~ReadBackMedia() {
    usb::CleanUpMountFolders(folders);
    disk.reset();
  }
};

Status OpenStick(App& app, const usb::IdentifiedDrive& drive, ReadBackMedia& media) {
  Result<std::unique_ptr<platform::ReadOnlyDisk>> disk =
      platform::ReadOnlyDisk::Open(drive.hardware, app.usb.virtualUsbDir.has_value());
  if (!disk) return Fail("failed to open the USB drive for reading", disk.error());
  media.disk = std::move(*disk);
  if (Status dropped = media.disk->DropCaches(); !dropped) {
    return Fail("failed to drop the cached data of the USB drive", dropped.error());
  }
  return Ok();
}

Status MountStick(ReadBackMedia& media) {
  Result<usb::MountFolders> folders = usb::CreateMountFolders();
  if (!folders) return Fail("failed to prepare temporary USB mount paths", folders.error());
  media.folders = *folders;
  if (Status mounted =
          media.disk->MountReadOnly(1, platform::PartitionFileSystem::kFat32, media.folders.boot);
      !mounted) {
    return Fail("failed to mount the boot partition", mounted.error());
  }
  if (Status mounted =
          media.disk->MountReadOnly(2, platform::PartitionFileSystem::kNtfs, media.folders.data);
      !mounted) {
    return Fail("failed to mount the data partition", mounted.error());
  }
  return Ok();
}

// What the latest flash of this program run kept of the sources it copied.
std::shared_ptr<const usb::SourceDigests> KeptSourceDigests(App& app) {
  std::lock_guard lock(app.usb.runsMu);
  return app.usb.flashedSources;
}

// The partitions checked, then, when both hold their file systems, every file compared.
Result<VerifyResult> ReadStick(App& app, const usb::IdentifiedDrive& drive, usb::VerifyPlan& plan,
                               VerifyReporter& reporter) {
  reporter.Stage("Checking partitions", 0);
  ReadBackMedia media;
  if (Status opened = OpenStick(app, drive, media); !opened) return Fail(opened.error());
  Result<usb::LayoutCheck> layout = usb::checkLayout(*media.disk);
  if (!layout) return Fail("failed to check the partitions", layout.error());
  // A stick never flashed has nothing to compare; said before anything is mounted.
  if (!layout->brevaultLayout) return Fail(usb::ErrNoBrevaultLayout);
  // Without both partitions and their file systems there are no files to compare.
  if (!layout->mountable) {
    reporter.Stage("Complete", 100);
    return VerifyResult{.mismatches = std::move(layout->mismatches)};
  }

  // A FAT driver shows the label the stick has as a file, whether or not it is the right one.
  plan.boot.label = layout->contents[0].label;
  plan.data.label = layout->contents[1].label;

  reporter.Stage("Mounting partitions", 0);
  if (Status mounted = MountStick(media); !mounted) return Fail(mounted.error());

  reporter.Stage(kCompareStage, 0);
  std::shared_ptr<const usb::SourceDigests> kept = KeptSourceDigests(app);
  Result<VerifyResult> compared = usb::compareMedia(
      plan, media.folders.boot, media.folders.data,
      [&reporter](int64_t readBytes, int64_t totalBytes) { reporter.Bytes(readBytes, totalBytes); },
      kept.get());
  if (!compared) return Fail("verification failed", compared.error());
  compared->mismatches.insert(compared->mismatches.begin(), layout->mismatches.begin(),
                              layout->mismatches.end());
  reporter.Stage("Complete", 100);
  return compared;
}

Result<VerifyResult> ReadBack(App& app, const USBDriveInfo& drive,
                              const std::vector<std::string>& templateNames,
                              VerifyReporter& reporter) {
  if (drive.id.empty()) return Fail("no USB drive selected");
  if (!usb::HasIdentity(drive)) {
    return Fail(
        "selected USB drive does not expose a unique hardware identifier or serial number; "
        "refusing to read it back");
  }
  Result<usb::FlashPayload> payload = usb::checkFlashPayload(templateNames);
  if (!payload) return Fail("verification payload check failed", payload.error());
  reporter.Stage("Verifying drive", 0);
  Result<usb::IdentifiedDrive> identified = usb::reidentifyDrive(app, drive.id, drive);
  if (!identified) return Fail("drive verification failed", identified.error());
  // The desktop's automounter stays away until the stick has been read: right after a flash
  // under the flash's own guard, so it never gets the stick in between.
  std::unique_ptr<platform::AutomountGuard> automount =
      app.usb.automountAfterFlash.Claim(identified->hardware.device);
  if (!automount) {
    Result<std::unique_ptr<platform::AutomountGuard>> suppressed =
        platform::SuppressAutomount(identified->hardware);
    if (suppressed) {
      automount = std::move(*suppressed);
    } else {
      LogLine(fmt::format("USB verification: {}", suppressed.error().message()));
    }
  }
  Result<fs::path> deployer = DeployerPath();
  if (!deployer) return Fail("failed to locate deployer.exe", deployer.error());
  Result<usb::VerifyPlan> plan = usb::planVerification(*payload, *deployer);
  if (!plan) return Fail("failed to list the files a flash writes", plan.error());

  return ReadStick(app, *identified, *plan, reporter);
}

// Runs with the media-operation lock held.
Result<VerifyResult> VerifyHoldingMedia(App& app, const USBDriveInfo& drive,
                                        const std::vector<std::string>& templateNames,
                                        usb::RunRecord& record) {
  std::unique_lock dataLock(app.flashMu);
  if (editionSelectionRunning(app)) {
    return Fail(
        "A Windows edition is being applied in Setup. USB verification can't start until it "
        "completes.");
  }
  VerifyReporter reporter(app, record);
  return ReadBack(app, drive, templateNames, reporter);
}

}  // namespace

Result<VerifyResult> VerifyUSB(App& app, USBDriveInfo drive,
                               std::vector<std::string> templateNames) {
  if (!platform::isUserAnAdmin()) {
    return Fail("administrator privileges required to verify a USB drive");
  }
  // The media-operation lock keeps a flash (which rewrites the stick) and an update injection
  // (which rewrites install.wim) away; the deployment-data lock keeps the templates, scripts
  // and drivers still while they are compared. The flash flag stays clear: nothing is written.
  Result<MediaOperationLock> mediaLock = tryLockFlashOperation(app);
  if (!mediaLock) return Fail(mediaLock.error());
  usb::RunRecord record(app, usb::RunKind::kVerify, drive, templateNames);
  Result<VerifyResult> verified = VerifyHoldingMedia(app, drive, templateNames, record);
  mediaLock->unlock();
  record.Finish(verified);
  return verified;
}

}  // namespace brevault
