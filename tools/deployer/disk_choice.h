// Which disk the engine may erase: diskpart's listing and details merged, the disks that are no
// target set aside with the reason, the size an image needs, and how sure the technician must be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "diskpart_listing.h"

namespace brevault::deployer {

struct Disk {
  int number;
  uint64_t sizeBytes;
  std::string status;  // from `list disk`: "Online", "Offline", "No Media", ...
  std::string model;
  std::string bus;  // "" when diskpart showed no details of the disk
  bool readOnly;
  std::vector<char> letters;
  bool hasPartitions;
};

// Every listed disk in listing order, completed by the details of the same number. A disk without
// details keeps an empty bus and counts as holding partitions.
std::vector<Disk> MergeDiskListing(const std::vector<ListedDisk>& listed,
                                   const std::vector<DiskDetail>& details);

struct Candidates {
  std::vector<Disk> disks;
  std::vector<std::string> skipped;  // "disk 2 (USB): not a fixed disk", for the log
};

// The fixed, writable, online disks of non-zero size that hold none of `mediaLetters` (the stick
// the engine runs from), in the given order. Removable buses (USB, SD, MMC, 1394) and virtual
// disks backed by a file are no target; neither is a disk diskpart gave no details of.
Candidates TargetCandidates(const std::vector<Disk>& disks, const std::vector<char>& mediaLetters);

// The disk size an image of `imageBytes` (its applied size, as dism reports it) needs.
uint64_t RequiredDiskBytes(uint64_t imageBytes);

// Error: "disk 1 (60.0 GB) is smaller than the 80.5 GB this image needs". The disk's size is
// rounded down and the need up, so the two never print alike.
Status CheckDiskFits(const Disk& disk, uint64_t requiredBytes);

// "Disk 0: 476.0 GB, Samsung SSD 970 EVO Plus 500GB, NVMe, holds partitions" (or "empty"); an
// unknown model or bus reads "unknown model", "unknown bus".
std::string DescribeDisk(const Disk& disk);

enum class DiskConfirmation { kNone, kRetypeNumber };

// A disk holding partitions is erased only once its number is typed again; so is a disk that is
// not among `candidates` at all. An empty candidate needs no further question: picking it (or
// it being the only one) loses nothing.
DiskConfirmation ConfirmationFor(const std::vector<Disk>& candidates, const Disk& chosen);

}  // namespace brevault::deployer
