#include "usb/payload_fit.h"

#include <algorithm>

#include <fmt/format.h>

#include "usb/disk_script.h"

namespace brevault::usb {

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kAlignmentMiB = 1;
// FAT32 keeps a file's size in 32 bits.
constexpr int64_t kFat32FileLimit = 0xFFFFFFFFLL;
// Every file takes whole clusters (up to 32 KiB on FAT32, 4 KiB on NTFS) and NTFS adds a 1 KiB
// file record; both file systems hold their tables, NTFS its log and metadata files, in the
// fixed part, which on FAT32 also covers deployer.exe.
constexpr int64_t kFatPerFile = 32 << 10;
constexpr int64_t kFatFixed = 16 * kMiB;
constexpr int64_t kNtfsPerFile = 8 << 10;
constexpr int64_t kNtfsFixed = 64 * kMiB;

int64_t Needed(const PartitionLoad& load, int64_t perFile, int64_t fixed) {
  return load.bytes + load.files * perFile + fixed;
}

std::string Mebibytes(int64_t bytes, bool roundUp) {
  return fmt::format("{} MB", (bytes + (roundUp ? kMiB - 1 : 0)) / kMiB);
}

}  // namespace

int64_t DataPartitionBytes(int64_t diskBytes) {
  int64_t wholeMiB = diskBytes / kMiB - kAlignmentMiB - kBootPartitionMiB;
  return std::max<int64_t>(wholeMiB, 0) * kMiB;
}

Status CheckPayloadFits(const PayloadLoad& load, int64_t diskBytes) {
  if (load.boot.largestFile > kFat32FileLimit) {
    return Fail(fmt::format(
        "a boot file of {} does not fit the FAT32 boot partition, which holds files of at most "
        "4 GB",
        Mebibytes(load.boot.largestFile, true)));
  }
  int64_t bootNeeded = Needed(load.boot, kFatPerFile, kFatFixed);
  if (bootNeeded > int64_t{kBootPartitionMiB} * kMiB) {
    return Fail(fmt::format("the boot files need {}, more than the {} MB boot partition holds",
                            Mebibytes(bootNeeded, true), kBootPartitionMiB));
  }
  int64_t available = DataPartitionBytes(diskBytes);
  int64_t dataNeeded = Needed(load.data, kNtfsPerFile, kNtfsFixed);
  if (dataNeeded > available) {
    return Fail(fmt::format(
        "selected drive is too small for this flash: after the {} MB boot partition its data "
        "partition would hold {}, and the deployment files need {}",
        kBootPartitionMiB, Mebibytes(available, false), Mebibytes(dataNeeded, true)));
  }
  return Ok();
}

}  // namespace brevault::usb
