// Everything a flash will copy, checked before anything touches the disk: the chosen templates,
// the local software and driver folders, and the prepared Windows image.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "usb/payload_fit.h"

namespace brevault::usb {

struct FlashTemplateSource {
  std::string name;  // as selected
  std::filesystem::path path;
};

struct FlashPayload {
  std::filesystem::path softwareFolder;  // "Softwares" under the data root
  std::filesystem::path driverFolder;    // "PEDrivers" under the data root
  bool driversPresent = false;
  std::filesystem::path isoDir;  // the prepared Windows image
  std::vector<FlashTemplateSource> templateSources;
  PayloadLoad load;  // what each partition will receive, as measured by the checks
};

// The checks in order: templates selected, the two local folders, each template, the prepared
// image (install.wim, boot.wim, bootmgr, boot/, efi/), and no symbolic link in a tree that will
// be copied. Measures the load of each partition on the way.
Result<FlashPayload> checkFlashPayload(const std::vector<std::string>& templateNames);

// A local folder that may be absent (false): "local <name> directory %q is a symbolic link",
// "local <name> path %q is not a directory", "failed to inspect local <name> directory: %w".
Result<bool> checkLocalFolder(const std::filesystem::path& folder, std::string_view name);

// One template as selected: a plain name of an existing regular file that parses.
Result<FlashTemplateSource> checkTemplateSource(const std::string& name);

}  // namespace brevault::usb
