// The partition table and the file systems of a flashed stick, compared with the layout a flash
// writes: which partitions, where and how big, their type bytes, boot flags, file systems and
// labels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/error.h"
#include "platform/disk_reader.h"
#include "usb/verify_result.h"

namespace brevault::usb {

struct MbrEntry {
  uint8_t status = 0;  // the boot flag: 0x80 active, 0x00 not
  uint8_t type = 0;
  uint32_t firstSector = 0;
  uint32_t sectorCount = 0;
};

using MbrTable = std::array<MbrEntry, 4>;

// The four primary entries of a master boot record; unset when the sector is shorter than 512
// bytes or lacks the 0x55 0xAA signature at its end.
std::optional<MbrTable> ParseMbr(std::span<const unsigned char> sector);

struct LayoutCheck {
  // By partition: "partition table" "missing" without an MBR; "partition 2" with "missing",
  // "extra", "type 0x83, expected 0x07", "not active", "active", "starts at sector 63, not on a
  // 1 MiB boundary", "size 100 sectors, expected 4194304", "file system exfat, expected NTFS",
  // "label \"X\", expected \"Brevault Extra\"" and the like.
  std::vector<VerifyMismatch> mismatches;
  // Both partitions exist and hold the file systems they are mounted with.
  bool mountable = false;
  // A partition carries one of the labels a flash gives (in any letter case). Without one the
  // stick was never flashed, or was formatted since, and there is nothing to compare.
  bool brevaultLayout = false;
  // What each partition holds, from partition 1 on; empty for one not in the table.
  std::vector<platform::PartitionContent> contents;
};

// "this stick holds no Brevault layout"
extern const Error ErrNoBrevaultLayout;

// Reads the stick's partition table and probes its partitions. Only a failure to read is an
// error.
Result<LayoutCheck> checkLayout(const platform::ReadOnlyDisk& disk);

}  // namespace brevault::usb
