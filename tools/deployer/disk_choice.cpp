#include "disk_choice.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::deployer {

namespace {

constexpr uint64_t kGiB = 1ULL << 30;

// Buses Windows is not installed on: media that leave with their owner, and virtual disks kept
// in a file on another disk.
constexpr std::string_view kRemovableBuses[] = {"USB", "SD", "MMC", "1394", "File Backed Virtual"};

enum class Rounding { kDown, kUp };

// "512 B", "60.0 GB": binary units with one decimal, rounded as asked.
std::string FormatSize(uint64_t bytes, Rounding rounding) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return fmt::format("{} B", bytes);
  int unitIndex = 0;
  uint64_t unit = 1024;
  while (unitIndex < 3 && bytes / unit >= 1024) {
    unit *= 1024;
    ++unitIndex;
  }
  // In parts that cannot overflow: whole units, then tenths of the remainder.
  uint64_t remainderTenths = bytes % unit * 10;
  uint64_t tenths = bytes / unit * 10 + remainderTenths / unit;
  if (rounding == Rounding::kUp && remainderTenths % unit != 0) ++tenths;
  return fmt::format("{}.{} {}", tenths / 10, tenths % 10, kUnits[unitIndex]);
}

bool IsRemovableBus(std::string_view bus) {
  return std::any_of(std::begin(kRemovableBuses), std::end(kRemovableBuses),
                     [&](std::string_view removable) { return EqualsIgnoreCase(bus, removable); });
}

char Upper(char letter) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

// The media letters `disk` holds, as "D:, E:"; empty when none.
std::string MediaLettersOn(const Disk& disk, const std::vector<char>& mediaLetters) {
  std::string found;
  for (char letter : disk.letters) {
    bool isMedia = std::any_of(mediaLetters.begin(), mediaLetters.end(),
                               [&](char media) { return Upper(media) == Upper(letter); });
    if (!isMedia) continue;
    if (!found.empty()) found += ", ";
    found += Upper(letter);
    found += ':';
  }
  return found;
}

// Why `disk` is no target; empty when it is one.
std::string SkipReason(const Disk& disk, const std::vector<char>& mediaLetters) {
  if (std::string media = MediaLettersOn(disk, mediaLetters); !media.empty()) {
    return "holds the deployment media (" + media + ")";
  }
  if (disk.bus.empty()) return "diskpart showed no details";
  if (IsRemovableBus(disk.bus)) return "not a fixed disk";
  if (!EqualsIgnoreCase(disk.status, "Online")) return "status " + Quote(disk.status);
  if (disk.readOnly) return "read-only";
  if (disk.sizeBytes == 0) return "no media (size 0)";
  return "";
}

}  // namespace

std::vector<Disk> MergeDiskListing(const std::vector<ListedDisk>& listed,
                                   const std::vector<DiskDetail>& details) {
  std::vector<Disk> disks;
  for (const ListedDisk& entry : listed) {
    Disk disk{entry.number, entry.sizeBytes, entry.status, "", "", false, {}, true};
    auto detail = std::find_if(details.begin(), details.end(),
                               [&](const DiskDetail& d) { return d.number == entry.number; });
    if (detail != details.end()) {
      disk.model = detail->model;
      disk.bus = detail->bus;
      disk.readOnly = detail->readOnly;
      disk.letters = detail->volumeLetters;
      disk.hasPartitions = detail->hasPartitions;
    }
    disks.push_back(disk);
  }
  return disks;
}

Candidates TargetCandidates(const std::vector<Disk>& disks, const std::vector<char>& mediaLetters) {
  Candidates candidates;
  for (const Disk& disk : disks) {
    std::string reason = SkipReason(disk, mediaLetters);
    if (reason.empty()) {
      candidates.disks.push_back(disk);
    } else if (disk.bus.empty()) {
      candidates.skipped.push_back(fmt::format("disk {}: {}", disk.number, reason));
    } else {
      candidates.skipped.push_back(fmt::format("disk {} ({}): {}", disk.number, disk.bus, reason));
    }
  }
  return candidates;
}

uint64_t RequiredDiskBytes(uint64_t imageBytes) {
  // The applied image is only the start: the first boot adds the page and hibernation files,
  // updates grow the component store, and the installers copied next to it are installed. 30 %
  // more covers that growth; the fixed 4 GiB holds the system partitions (at most 500 MB)
  // and the installers themselves on a small image.
  constexpr uint64_t kFixed = 4 * kGiB;
  uint64_t growth = imageBytes / 10 * 3;
  uint64_t max = std::numeric_limits<uint64_t>::max();
  if (imageBytes > max - growth - kFixed) return max;
  return imageBytes + growth + kFixed;
}

Status CheckDiskFits(const Disk& disk, uint64_t requiredBytes) {
  if (disk.sizeBytes >= requiredBytes) return Ok();
  return Fail(fmt::format("disk {} ({}) is smaller than the {} this image needs", disk.number,
                          FormatSize(disk.sizeBytes, Rounding::kDown),
                          FormatSize(requiredBytes, Rounding::kUp)));
}

std::string DescribeDisk(const Disk& disk) {
  return fmt::format("Disk {}: {}, {}, {}, {}", disk.number,
                     FormatSize(disk.sizeBytes, Rounding::kDown),
                     disk.model.empty() ? "unknown model" : disk.model,
                     disk.bus.empty() ? "unknown bus" : disk.bus,
                     disk.hasPartitions ? "holds partitions" : "empty");
}

DiskConfirmation ConfirmationFor(const std::vector<Disk>& candidates, const Disk& chosen) {
  bool isCandidate = std::any_of(candidates.begin(), candidates.end(),
                                 [&](const Disk& disk) { return disk.number == chosen.number; });
  if (!isCandidate || chosen.hasPartitions) return DiskConfirmation::kRetypeNumber;
  return DiskConfirmation::kNone;
}

}  // namespace brevault::deployer
