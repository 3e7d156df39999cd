// The machine's whole disks as hardware descriptions, for choosing a USB stick to rewrite. On
// Linux they come from sysfs; with a virtual-drive folder, from small JSON files that describe
// disk image files instead (only the description is simulated: everything written later is real).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

// The highest number a disk can get; later disks are not listed.
inline constexpr int kMaxDiskNumber = 15;

enum class DiskBus { kUsb, kScsi, kOther };

struct DiskHardware {
  int number = -1;         // 0..kMaxDiskNumber, the position in the stable order
  std::string device{};    // "/dev/sdb"; for a virtual drive its image file
  bool isVirtual = false;  // an image file standing in for a stick
  DiskBus bus = DiskBus::kOther;
  bool removableMedia = false;
  std::string vendor{};  // as the device reports them (not trimmed)
  std::string product{};
  std::string serial{};    // printable ASCII only; empty when the device has none
  std::string uniqueId{};  // the device-identification page as lower-case hex; empty when absent
  int64_t sizeBytes = 0;
  // The kernel's disk sequence number: a new one for every medium it sees, so a stick swapped
  // under the same device name differs. 0 when unknown (virtual drives, older kernels).
  int64_t diskSequence = 0;
};

struct DiskListOptions {
  // Set: only the drives described by `<virtualDir>/*.json` are listed, and no real disk.
  std::optional<std::filesystem::path> virtualDir{};
  // A disk that holds one of these paths (the data home) is never listed, nor is one holding the
  // root file system or an active swap area.
  std::vector<std::filesystem::path> protectedPaths{};
  // Where the system's tables are read; tests point them at a fake tree.
  std::filesystem::path sysRoot = "/sys";
  std::filesystem::path procRoot = "/proc";
};

// Every whole disk that may be offered, in the stable order, numbered from 0. Virtual devices
// (loop, RAM, zram, device mapper, md), optical drives and disks without a medium are never
// listed. A disk the system runs on (root, swap, a protected path) keeps its number but is left
// out, so the numbers of the others do not move. A disk whose description cannot be read is left
// out; the listing itself fails only when the tables cannot be read at all.
Result<std::vector<DiskHardware>> ListDisks(const DiskListOptions& options);

}  // namespace brevault::platform
