/*
 * Copies the parts of a flash onto the two mounted partitions: install.wim, the Softwares and
 * PEDrivers trees and the templates onto the data partition, and boot.wim, bootmgr, the boot and
 * efi trees and deployer.exe onto the boot partition. Large image files go through CopyImageFile,
 * which pairs the single-file progress reporter with CopyOneFile; trees go through the tree copy.
 * Every step except copyTemplates passes the shared `digests` on, so they all add to one record.
 * Each step stops at its first failure and wraps the error with what it was copying.
 */
#include "usb/flash_media.h"

#include <fmt/format.h>

#include "app/tool_set.h"
#include "image/iso_workspace.h"
#include "library/templates_media.h"
#include "platform/file_system.h"
#include "usb/copy_engine.h"
#include "usb/copy_progress.h"
#include "usb/size_format.h"

namespace brevault::usb {

namespace {

using std::filesystem::path;

// A single large file with the single-file reporter; a partial copy is deleted again.
Status CopyImageFile(const FlashProgressSink& progress, const path& source, const path& target,
                     int64_t size, std::string stage, int scale, SourceDigests& digests) {
  // `scale` is the percent this copy may reach within the stage: install.wim passes 100 and
  // boot.wim 85, which leaves 90 to 100 for the boot partition's later fixed marks.
  BytesCallback reporter = SingleFileProgressReporter(progress, std::move(stage), scale, size);
  Status copied =
      CopyOneFile(source, target, size, size >= kLargeFileThreshold, reporter, &digests);
  // A failed copy leaves no partial file behind; the removal's own result is dropped so the copy's
  // error is the one returned.
  if (!copied) (void)platform::RemoveEntry(target);
  return copied;
}

}  // namespace

// The Lstat comes before any write, so a missing install.wim fails without creating BV on the
// stick.
Status copyInstallImage(const FlashProgressSink& progress, const path& isoDir,
                        const path& dataMount, SourceDigests& digests) {
  path source = InstallWimPath(isoDir);
  Result<platform::FileInfo> info = platform::Lstat(source);
  if (!info) {
    return Fail(fmt::format("install.wim not found at {}", source.string()), info.error());
  }
  if (Status made = platform::MakeDirs(dataMount / "BV"); !made) {
    return Fail("failed to create BV directory", made.error());
  }
  // The size from Lstat feeds both the size text of the first report and the byte progress of the
  // copy.
  int64_t size = static_cast<int64_t>(info->size);
  const std::string stage = "Making Brevault USB bootable";
  // The 0 percent report goes out before the copy starts, so the stage shows its size text at
  // once.
  progress({stage, 0, fmt::format("Copying bootable files ({}) to USB...", FormatSize(size))});
  if (Status copied = CopyImageFile(progress, source, dataMount / "BV" / "install.wim", size, stage,
                                    100, digests);
      !copied) {
    return Fail("failed to copy install.wim", copied.error());
  }
  progress({stage, 100, "Bootable files copied to BV folder"});
  return Ok();
}

// An absent local folder still yields an empty Softwares folder on the stick and a 100 percent
// report; a link or a non-folder fails through checkLocalFolder.
Status copySoftwareFolder(const FlashProgressSink& progress, const path& dataMount,
                          const path& softwareFolder, SourceDigests& digests) {
  path target = dataMount / "Softwares";
  Result<bool> present = checkLocalFolder(softwareFolder, "Softwares");
  if (!present) return Fail(present.error());
  if (!*present) {
    if (Status made = platform::MakeDirs(target); !made) {
      return Fail("failed to create empty Softwares directory", made.error());
    }
    progress({"Copying software", 100, "Softwares copied to the USB"});
    return Ok();
  }
  StageCopyTexts texts{"Copying software", "Scanning software files...", "Copying software",
                       "Softwares copied to the USB"};
  if (Status copied = CopyTreeWithStageProgress(progress, softwareFolder, target, texts, &digests);
      !copied) {
    return Fail("failed to copy local Softwares directory", copied.error());
  }
  return Ok();
}

// Unlike Softwares, an absent PEDrivers folder creates nothing on the stick and sends no progress
// report.
Status copyDriverFolder(const FlashProgressSink& progress, const path& dataMount,
                        const path& driverFolder, SourceDigests& digests) {
  Result<bool> present = checkLocalFolder(driverFolder, "PEDrivers");
  if (!present) return Fail(present.error());
  if (!*present) return Ok();
  StageCopyTexts texts{"Copying WinPE drivers", "Scanning WinPE driver files...",
                       "Copying WinPE drivers", "WinPE driver data copied to the USB"};
  if (Status copied = CopyTreeWithStageProgress(progress, driverFolder, dataMount / "PEDrivers",
                                                texts, &digests);
      !copied) {
    return Fail("failed to copy local PEDrivers directory", copied.error());
  }
  return Ok();
}

// An empty list is refused here as well as in checkFlashPayload. Templates are copied without
// digests or progress, and the first failure stops the rest while earlier copies stay on the
// stick.
Status copyTemplates(const path& dataMount, const std::vector<FlashTemplateSource>& sources) {
  if (sources.empty()) return Fail("no deployment templates were selected");
  path folder = dataMount / "templates";
  if (Status made = platform::MakeDirs(folder); !made) {
    return Fail("failed to create templates directory on USB", made.error());
  }
  for (const FlashTemplateSource& source : sources) {
    // A template named Office, for example, lands at templates/Office.json.
    if (Status copied = copyTemplateToMedia(source.path, folder / (source.name + ".json"));
        !copied) {
      return Fail(fmt::format("failed to copy deployment template {}", Quote(source.name)),
                  copied.error());
    }
  }
  return Ok();
}

// The percents are fixed marks: boot.wim's byte progress runs up to 85, then bootmgr, boot, efi
// and deployer.exe each report 90, 93, 96 and 98 before their copy, and 100 ends the stage.
Status copyBootFiles(const FlashProgressSink& progress, const path& isoDir, const path& bootMount,
                     SourceDigests& digests) {
  const std::string stage = "Copying boot files";
  if (Status made = platform::MakeDirs(bootMount / "sources"); !made) {
    return Fail("failed to create sources directory on boot partition", made.error());
  }
  progress({stage, 0, "Copying bootable files to boot partition..."});
  path bootWim = BootWimPath(isoDir);
  Result<platform::FileInfo> info = platform::Lstat(bootWim);
  if (!info) return Fail(fmt::format("boot.wim not found at {}", bootWim.string()), info.error());
  if (Status copied = CopyImageFile(progress, bootWim, bootMount / "sources" / "boot.wim",
                                    static_cast<int64_t>(info->size), stage, 85, digests);
      !copied) {
    return Fail("failed to copy boot.wim", copied.error());
  }

  progress({stage, 90, "Copying bootmgr to boot partition..."});
  if (Status copied = CopyFileToFolder(isoDir / "bootmgr", bootMount / "bootmgr", &digests);
      !copied) {
    return Fail("failed to copy bootmgr", copied.error());
  }
  progress({stage, 93, "Copying boot/ folder to boot partition..."});
  // No progress callbacks are given to these tree copies, so the boot and efi trees show only
  // through the 93 and 96 marks.
  if (Status copied = CopyTree(isoDir / "boot", bootMount / "boot", nullptr, nullptr, &digests);
      !copied) {
    return Fail("failed to copy boot folder", copied.error());
  }
  progress({stage, 96, "Copying efi/ folder to boot partition..."});
  if (Status copied = CopyTree(isoDir / "efi", bootMount / "efi", nullptr, nullptr, &digests);
      !copied) {
    return Fail("failed to copy efi folder", copied.error());
  }
  progress({stage, 98, "Copying deployer.exe to boot partition..."});
  // deployer.exe is located only here, after the other boot files; its size is not measured in
  // checkFlashPayload, because locating it would unpack the tool set before the wipe.
  Result<path> deployer = DeployerPath();
  if (!deployer) return Fail("failed to locate deployer.exe", deployer.error());
  if (Status copied = CopyFileToFolder(*deployer, bootMount / "deployer.exe", &digests); !copied) {
    return Fail("failed to copy deployer.exe", copied.error());
  }
  progress({stage, 100, "Boot files ready on FAT32 partition"});
  return Ok();
}

}  // namespace brevault::usb
