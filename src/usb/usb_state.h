// The USB media builder's share of the service object.
#pragma once

#include <filesystem>
#include <optional>

#include "usb/automount_handover.h"

namespace brevault {

struct UsbState {
  // Set by `--virtual-usb DIR` at start-up: the drives described in DIR are listed instead of
  // the machine's disks, and no real disk can be listed, re-identified or written.
  std::optional<std::filesystem::path> virtualUsbDir;
  // A finished flash's automount guard, waiting for the read-back that may follow.
  usb::AutomountHandover automountAfterFlash;
};

}  // namespace brevault
