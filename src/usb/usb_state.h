// The USB media builder's share of the service object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "usb/automount_handover.h"
#include "usb/run_report.h"

namespace brevault {

namespace usb {
class SourceDigests;
}  // namespace usb

struct UsbState {
  // Set by `--virtual-usb DIR` at start-up: the drives described in DIR are listed instead of
  // the machine's disks, and no real disk can be listed, re-identified or written.
  std::optional<std::filesystem::path> virtualUsbDir;
  // A finished flash's automount guard, waiting for the read-back that may follow.
  usb::AutomountHandover automountAfterFlash;

  // The latest flash and read-back of this program run and how many runs started; guarded by
  // runsMu.
  std::mutex runsMu;
  FlashStatus runs;
  int64_t runCount = 0;
  // The digests of the sources the latest successful flash copied, so a read-back need not read
  // them again while they are unchanged; guarded by runsMu.
  std::shared_ptr<const usb::SourceDigests> flashedSources;
};

}  // namespace brevault
