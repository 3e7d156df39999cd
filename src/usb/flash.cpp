/*
 * Runs a USB flash from start to end. It checks for admin rights, takes the media-operation lock
 * and opens a run record. Then, holding flashMu and the software-files lock, it runs a pre-flight
 * that finds the drive again and checks the payload. Only after that does it partition, create
 * folders, copy files and flush both volumes. One progress sink feeds both the run record and
 * "flash-progress" events. Failures before WriteMedia come back as refusals. On success the
 * automount guard and the source digests go to the app, and an optional read-back follows.
 */
#include "usb/flash.h"

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_root_mutex.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "common/log.h"
#include "image/editions.h"
#include "platform/admin.h"
#include "platform/automount_guard.h"
#include "platform/file_system.h"
#include "platform/volume_mounts.h"
#include "usb/drives.h"
#include "usb/flash_media.h"
#include "usb/flash_payload.h"
#include "usb/partition_disk.h"
#include "usb/payload_fit.h"
#include "usb/run_record.h"
#include "usb/verify.h"

namespace brevault {

namespace {

// The Flash screen's own words for the same wait.
constexpr const char* kEditionBeingApplied =
    "A Windows edition is being applied in Setup. USB flashing can't start until it completes.";

constexpr const char* kSoftwareBeingWritten =
    "A software download or removal is running. USB flashing can't start until it completes.";

using usb::FlashProgress;
using usb::FlashProgressSink;

// 2048 MiB, the size of the boot partition; a drive must be strictly larger than this.
constexpr int64_t kMinimumDriveBytes = 2147483648;  // the boot partition alone

// The flash-in-progress flag, set for the life of the flash.
class FlashFlag {
 public:
  // Cleared in the destructor, so the flag drops on every return from the scope that holds it.
  explicit FlashFlag(App& app) : app_(app) { app_.flashInProgress = true; }
  ~FlashFlag() { app_.flashInProgress = false; }

 private:
  App& app_;
};

// The mount folders and the opened disk: the folders are unmounted and deleted, then the disk is
// released, on every way out.
struct FlashMedia {
  usb::MountFolders folders;
  std::unique_ptr<platform::WritableDisk> disk;
  ~FlashMedia() {
    // The folders are cleaned up in the body, so this runs before the disk is released.
    usb::CleanUpMountFolders(folders);
    disk.reset();
  }
};

// The drive the pre-flight confirmed, and the checked payload.
struct Confirmed {
  usb::IdentifiedDrive drive;
  usb::FlashPayload payload;
};

Result<Confirmed> Preflight(App& app, const USBDriveInfo& drive,
                            const std::vector<std::string>& templateNames,
                            const FlashProgressSink& progress) {
  // Each check below returns before anything is written to the stick.
  if (drive.id.empty()) return Fail("no USB drive selected");
  if (!usb::HasIdentity(drive)) {
    return Fail(
        "selected USB drive does not expose a unique hardware identifier or serial number; "
        "refusing to wipe it for safety");
  }
  Result<std::vector<USBDriveInfo>> listed = ListUsbDrives(app);
  if (!listed) {
    return Fail("failed to refresh USB drive identities before flashing", listed.error());
  }
  // Its own entry is skipped by id. Any other connected drive with a matching identity refuses the
  // flash, because reidentifyDrive could not tell them apart.
  for (const USBDriveInfo& other : *listed) {
    if (other.id != drive.id && usb::SameIdentity(drive, other)) {
      return Fail(
          "selected USB drive identity is shared by another connected drive; disconnect the "
          "other drive and refresh the USB list before trying again");
    }
  }
  // The payload is checked before the drive is read again.
  Result<usb::FlashPayload> payload = usb::checkFlashPayload(templateNames);
  if (!payload) return Fail("flash payload validation failed", payload.error());

  const std::string stage = "Verifying drive";
  progress({stage, 0, "Verifying the selected USB drive is still connected"});
  Result<usb::IdentifiedDrive> identified = usb::reidentifyDrive(app, drive.id, drive);
  if (!identified) return Fail("drive verification failed", identified.error());
  // The check uses <=, so a drive of exactly 2048 MiB is refused.
  if (identified->fresh.sizeBytes <= kMinimumDriveBytes) {
    return Fail(
        fmt::format("selected drive is too small: it must have more than {} MB of storage", 2048));
  }
  if (Status fits = usb::CheckPayloadFits(payload->load, identified->fresh.sizeBytes); !fits) {
    return Fail("flash payload does not fit the drive", fits.error());
  }
  progress({stage, 50,
            fmt::format("Drive identity confirmed for {} ({})", identified->fresh.name,
                        identified->fresh.size)});
  return Confirmed{std::move(*identified), std::move(*payload)};
}

Status PrepareFolders(const FlashProgressSink& progress, const std::filesystem::path& dataMount) {
  const std::string stage = "Preparing folders";
  progress({stage, 0, "Creating deployment folders on the NTFS partition"});
  const char* names[] = {"BV", "Drivers", "Logs"};
  for (int i = 0; i < 3; ++i) {
    if (Status made = platform::MakeDirs(dataMount / names[i]); !made) {
      return Fail(fmt::format("failed to create {} directory", names[i]), made.error());
    }
    // For i = 0, 1, 2 this gives 33, 66 and 100.
    progress({stage, (i * 100 + 100) / 3, fmt::format("Created {} directory", names[i])});
  }
  return Ok();
}

Status WriteMedia(App& app, const Confirmed& confirmed, const USBDriveInfo& selected,
                  const FlashProgressSink& progress, usb::SourceDigests& digests) {
  // Declared before anything can fail, so mount folders and disk are cleaned up on every return
  // below.
  FlashMedia media;
  Result<usb::MountFolders> folders = usb::CreateMountFolders();
  if (!folders) return Fail("failed to prepare temporary USB mount paths", folders.error());
  media.folders = *folders;
  const std::filesystem::path& data = media.folders.data;
  const std::filesystem::path& boot = media.folders.boot;
  const usb::FlashPayload& payload = confirmed.payload;

  progress(
      {"Partitioning drive", 0, "Wiping the existing partition layout and creating an MBR disk"});
  // partitionDisk stores the opened disk in media.disk, so FlashMedia releases it.
  if (Status parted =
          usb::partitionDisk(app, confirmed.drive, selected, media.folders, progress, media.disk);
      !parted) {
    return Fail("partitioning failed", parted.error());
  }
  if (Status made = PrepareFolders(progress, data); !made) return made;

  progress({"Making Brevault USB bootable", 0, "Making Brevault USB drive bootable"});
  if (Status copied = usb::copyInstallImage(progress, payload.isoDir, data, digests); !copied) {
    return Fail("failed to copy install.wim", copied.error());
  }
  if (Status copied = usb::copySoftwareFolder(progress, data, payload.softwareFolder, digests);
      !copied) {
    return Fail("failed to copy Softwares data", copied.error());
  }
  // Drivers are copied only when the payload has them.
  if (payload.driversPresent) {
    if (Status copied = usb::copyDriverFolder(progress, data, payload.driverFolder, digests);
        !copied) {
      return Fail("failed to copy PEDrivers data", copied.error());
    }
  }
  progress({"Copying templates", 0, "Copying selected deployment templates to the USB"});
  if (Status copied = usb::copyTemplates(data, payload.templateSources); !copied) {
    return Fail("failed to copy deployment templates", copied.error());
  }
  progress({"Copying templates", 100, "Selected deployment templates copied to the USB"});
  // Boot files go to the FAT32 partition last, after everything on NTFS.
  if (Status copied = usb::copyBootFiles(progress, payload.isoDir, boot, digests); !copied) {
    return Fail("failed to copy boot files", copied.error());
  }

  progress({"Finalizing USB", 0, "Flushing data to USB drive..."});
  // The NTFS data volume is flushed first, then the boot volume.
  if (Status flushed = platform::FlushMountedVolume(data); !flushed) {
    return Fail("failed to flush NTFS partition", flushed.error());
  }
  progress({"Finalizing USB", 50, "Flushing boot partition to USB drive..."});
  if (Status flushed = platform::FlushMountedVolume(boot); !flushed) {
    return Fail("failed to flush FAT32 boot partition", flushed.error());
  }
  progress({"Complete", 100, "USB partitioned and deployment files staged"});
  return Ok();
}

// Runs with the media-operation lock held; every other lock of the flash is taken and released
// here.
Status FlashHoldingMedia(App& app, const USBDriveInfo& drive,
                         const std::vector<std::string>& templateNames, usb::RunRecord& record) {
  // Held for the whole flash, together with the media lock the caller holds.
  std::unique_lock dataLock(app.flashMu);
  // An export started from the command line or another window: install.wim is missing meanwhile,
  // and a selection cannot start while the media lock is held.
  if (editionSelectionRunning(app)) return Refuse(kEditionBeingApplied);
  // Held alone for the whole flash: no installer is written or removed while the copy runs.
  Result<std::unique_ptr<platform::ByteLock>> softwareFiles =
      TryLockDataRootSlot(kSoftwareFilesSlot, platform::LockMode::kExclusive);
  // Any other failure to take the lock is also a refusal, with the error wrapped.
  if (!softwareFiles) {
    if (softwareFiles.error().Is(platform::ErrLockHeld)) {
      return Refuse(kSoftwareBeingWritten);
    }
    return Refuse(
        Error::Wrap("failed to lock the software downloads folder", softwareFiles.error()));
  }
  // Set only after both locks are held, so a refused start never raises the flag.
  FlashFlag flag(app);

  // The sink captures app and record by reference and is used only inside this call.
  FlashProgressSink progress = [&app, &record](const FlashProgress& report) {
    record.Progress(report.stage, report.progress, report.message);
    EmitEvent(&app, "flash-progress", usb::FlashProgressPayload(report));
  };
  Result<Confirmed> confirmed = Preflight(app, drive, templateNames, progress);
  if (!confirmed) return Refuse(confirmed.error());

  Result<std::unique_ptr<platform::AutomountGuard>> automount =
      platform::SuppressAutomount(confirmed->drive.hardware);
  // Failing to suppress AutoPlay is logged and reported at 99 percent, but the flash goes on.
  if (!automount) {
    LogLine(fmt::format("USB flash: {}", automount.error().message()));
    progress({"Verifying drive", 99, "Could not suppress AutoPlay; Explorer may open"});
  }
  progress({"Verifying drive", 100, "Drive verification complete"});
  // The digests are published to the app only when the whole write succeeds.
  auto digests = std::make_shared<usb::SourceDigests>();
  Status written = WriteMedia(app, *confirmed, drive, progress, *digests);
  // The guard is offered only on success; otherwise it is destroyed at the end of this scope.
  if (written && automount) {
    app.usb.automountAfterFlash.Offer(confirmed->drive.hardware.device, std::move(*automount));
  }
  if (written) {
    // runsMu guards flashedSources.
    std::lock_guard lock(app.usb.runsMu);
    app.usb.flashedSources = std::move(digests);
  }
  return written;
}

}  // namespace

// Every failure before WriteMedia leaves the stick untouched and is a refusal, which the command
// line tells apart from a failed flash.
Status FlashUSB(App& app, USBDriveInfo drive, std::vector<std::string> templateNames) {
  return FlashUSBWith(app, std::move(drive), std::move(templateNames), {});
}

Status FlashUSBWith(App& app, USBDriveInfo drive, std::vector<std::string> templateNames,
                    FlashRequest request) {
  if (!platform::isUserAnAdmin()) {
    return Refuse("administrator privileges required to flash a USB drive");
  }
  // Taken before the run record is opened, so a refused lock creates no record.
  Result<MediaOperationLock> mediaLock = tryLockFlashOperation(app);
  if (!mediaLock) return Refuse(mediaLock.error());
  usb::RunRecord record(app, usb::RunKind::kFlash, drive, templateNames, request.verify);
  Status flashed = FlashHoldingMedia(app, drive, templateNames, record);
  // Released before the record is finished and before the optional read-back.
  mediaLock->unlock();
  record.Finish(flashed);
  if (flashed && request.verify) {
    // Its outcome is the read-back's own report; the flash itself succeeded.
    (void)VerifyUSB(app, drive, templateNames);
  }
  return flashed;
}

}  // namespace brevault
