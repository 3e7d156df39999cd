// The copying steps of a flash, each onto its mounted partition. Each keeps the digest of every
// local file it copies in `digests`.
#pragma once

#include <filesystem>
#include <vector>

#include "common/error.h"
#include "usb/flash_payload.h"
#include "usb/flash_progress.h"
#include "usb/source_digests.h"

namespace brevault::usb {

// BV\install.wim on the data partition, with byte progress.
Status copyInstallImage(const FlashProgressSink& progress, const std::filesystem::path& isoDir,
                        const std::filesystem::path& dataMount, SourceDigests& digests);
// Softwares (created empty when the local folder is absent).
Status copySoftwareFolder(const FlashProgressSink& progress, const std::filesystem::path& dataMount,
                          const std::filesystem::path& softwareFolder, SourceDigests& digests);
// PEDrivers; a local folder that is gone by now is skipped.
Status copyDriverFolder(const FlashProgressSink& progress, const std::filesystem::path& dataMount,
                        const std::filesystem::path& driverFolder, SourceDigests& digests);
// templates\<name>.json in their media form.
Status copyTemplates(const std::filesystem::path& dataMount,
                     const std::vector<FlashTemplateSource>& sources);
// boot.wim, bootmgr, boot\, efi\ and the deployment engine onto the boot partition.
Status copyBootFiles(const FlashProgressSink& progress, const std::filesystem::path& isoDir,
                     const std::filesystem::path& bootMount, SourceDigests& digests);

}  // namespace brevault::usb
