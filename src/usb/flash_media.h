// The copying steps of a flash, each onto its mounted partition.
#pragma once

#include <filesystem>
#include <vector>

#include "common/error.h"
#include "usb/flash_payload.h"
#include "usb/flash_progress.h"

namespace brevault::usb {

// BV\install.wim on the data partition, with byte progress.
Status copyInstallImage(const FlashProgressSink& progress, const std::filesystem::path& isoDir,
                        const std::filesystem::path& dataMount);
// Softwares (created empty when the local folder is absent).
Status copySoftwareFolder(const FlashProgressSink& progress, const std::filesystem::path& dataMount,
                          const std::filesystem::path& softwareFolder);
// PEDrivers; a local folder that is gone by now is skipped.
Status copyDriverFolder(const FlashProgressSink& progress, const std::filesystem::path& dataMount,
                        const std::filesystem::path& driverFolder);
// templates\<name>.json in their media form.
Status copyTemplates(const std::filesystem::path& dataMount,
                     const std::vector<FlashTemplateSource>& sources);
// boot.wim, bootmgr, boot\, efi\ and the deployment engine onto the boot partition.
Status copyBootFiles(const FlashProgressSink& progress, const std::filesystem::path& isoDir,
                     const std::filesystem::path& bootMount);

}  // namespace brevault::usb
