/*
 * Checks a stick's master boot record and partition contents against the partitions declared by
 * the flash's own diskpart script. checkLayout takes the expected partitions from that script and
 * turns the disk geometry into sector counts. It then parses the four MBR entries, and
 * CompareTable judges each entry's type, boot flag, start and size. Each partition the table holds
 * is then probed for its file system and label; the stick is marked unmountable when one is absent
 * or holds the wrong file system, and noted as a Brevault layout when any label matches a flash's.
 * Mismatches come back sorted by path, and only failed reads are errors.
 */
#include "usb/verify_layout.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "common/text.h"
#include "usb/disk_script.h"

namespace brevault::usb {

const Error ErrNoBrevaultLayout = Error::Sentinel("this stick holds no Brevault layout");

namespace {

// Standard MBR layout: a 512-byte sector whose four 16-byte partition entries start at byte 446;
// 0x80 in an entry's status byte marks it active.
constexpr size_t kMbrBytes = 512;
constexpr size_t kEntriesOffset = 446;
constexpr size_t kEntryBytes = 16;
constexpr uint8_t kActive = 0x80;
// sfdisk and diskpart both start and size partitions on 1 MiB boundaries.
constexpr uint64_t kAlignmentBytes = 1 << 20;

using Mismatches = std::vector<VerifyMismatch>;

// The disk's size in sectors and the number of sectors in one MiB; with 512-byte sectors perMiB is
// 2048.
struct DiskSectors {
  uint64_t count = 0;
  uint64_t perMiB = 0;
};

// Assembles four bytes starting at `at`, low byte first, as MBR fields are stored; `at + 3` must
// lie inside the span.
uint32_t LittleEndian32(std::span<const unsigned char> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

std::string PartitionPath(int number) { return fmt::format("partition {}", number); }

// An entry counts as absent when it has no type or no sectors, even if other fields are set;
// IsBlank below is stricter, requiring every field zero, and is used only for entries beyond the
// expected ones.
bool IsEmpty(const MbrEntry& entry) { return entry.type == 0 || entry.sectorCount == 0; }

bool IsBlank(const MbrEntry& entry) {
  return entry.status == 0 && entry.type == 0 && entry.firstSector == 0 && entry.sectorCount == 0;
}

// Only the two compared file systems are named; every value other than kFat32 is reported as NTFS.
std::string_view FileSystemName(platform::PartitionFileSystem fileSystem) {
  return fileSystem == platform::PartitionFileSystem::kFat32 ? "FAT32" : "NTFS";
}

// The partitions of the flash's own diskpart script, which is what the flash writes.
Result<std::vector<ScriptPartition>> FlashPartitions() {
  // The expected layout comes from the same script builder a flash uses, parsed back, so the check
  // follows whatever partitions that script writes.
  Result<DiskScriptPlan> plan = ParseDiskpartScript(BuildDiskpartScript(0, "boot", "data"));
  if (!plan) return Fail("failed to read the partition plan of a flash", plan.error());
  return plan->partitions;
}

Result<DiskSectors> SectorsOf(const platform::DiskGeometry& geometry) {
  uint64_t sector = geometry.sectorBytes;
  // Rejects geometry that would break the arithmetic below: a zero sector size, a sector size that
  // does not divide 1 MiB (520 bytes, say), or a disk smaller than one sector, which would leave
  // count at zero and make the disk's last sector underflow.
  if (sector == 0 || kAlignmentBytes % sector != 0 || geometry.sizeBytes < sector) {
    return Fail(fmt::format("the disk reports {} bytes in sectors of {} bytes", geometry.sizeBytes,
                            geometry.sectorBytes));
  }
  // Example: 8000000000 bytes in 512-byte sectors gives 15625000 sectors and 2048 sectors per MiB.
  return DiskSectors{geometry.sizeBytes / sector, kAlignmentBytes / sector};
}

void CompareFlags(const std::string& path, const MbrEntry& found, const ScriptPartition& expected,
                  Mismatches& out) {
  // Type and boot flag are checked independently, so both can be reported for one partition. A
  // differing status of 0x00 or 0x80 is told as active or not; any other byte is shown in hex
  // beside the expected one.
  uint8_t type = MbrType(expected);
  if (found.type != type) {
    out.push_back({path, fmt::format("type {:#04x}, expected {:#04x}", found.type, type)});
  }
  uint8_t status = expected.active ? kActive : 0;
  if (found.status == status) return;
  if (found.status == 0 || found.status == kActive) {
    out.push_back({path, expected.active ? "not active" : "active"});
  } else {
    out.push_back({path, fmt::format("boot flag {:#04x}, expected {:#04x}", found.status, status)});
  }
}

// Where the partition lies: the first one on a 1 MiB boundary, each later one right after the one
// before (`start`), sized in MiB or up to the disk's end (what sfdisk may leave of the last MiB
// when it aligns the end is no difference).
void ComparePlace(const std::string& path, const MbrEntry& found, const ScriptPartition& expected,
                  std::optional<uint64_t> start, const DiskSectors& disk, Mismatches& out) {
  // With no predecessor, the first partition must only start on a nonzero MiB boundary: sector
  // 2048 passes with 512-byte sectors, sector 63 fails. Later ones must start exactly where the
  // previous one ended.
  uint64_t first = found.firstSector;
  if (!start && (first == 0 || first % disk.perMiB != 0)) {
    out.push_back({path, fmt::format("starts at sector {}, not on a 1 MiB boundary", first)});
  } else if (start && first != *start) {
    out.push_back({path, fmt::format("starts at sector {}, expected {}", first, *start)});
  }
  uint64_t count = found.sectorCount;
  if (expected.sizeMiB > 0) {
    // A fixed size must match exactly: 100 MiB at 2048 sectors per MiB is 204800 sectors.
    uint64_t want = static_cast<uint64_t>(expected.sizeMiB) * disk.perMiB;
    if (count != want) {
      out.push_back({path, fmt::format("size {} sectors, expected {}", count, want)});
    }
    return;
  }
  // A partition that fills the rest must end within the disk's final MiB: at 2048 sectors per MiB,
  // ending up to 2047 sectors short passes, while 2048 short or past the end fails. count is
  // nonzero here, since empty entries never reach this.
  uint64_t last = first + count - 1, diskLast = disk.count - 1;
  if (last > diskLast || diskLast - last >= disk.perMiB) {
    out.push_back({path, fmt::format("ends at sector {}, expected the disk's last sector {}", last,
                                     diskLast)});
  }
}

Mismatches CompareTable(const MbrTable& table, const std::vector<ScriptPartition>& expected,
                        const DiskSectors& disk) {
  Mismatches out;
  for (size_t i = 0; i < table.size(); ++i) {
    std::string path = PartitionPath(static_cast<int>(i) + 1);
    const MbrEntry& found = table[i];
    if (i >= expected.size()) {
      if (!IsBlank(found)) out.push_back({path, kMismatchExtra});
      continue;
    }
    if (IsEmpty(found)) {
      out.push_back({path, kMismatchMissing});
      continue;
    }
    CompareFlags(path, found, expected[i], out);
    std::optional<uint64_t> start;
    if (i > 0) {
      const MbrEntry& before = table[i - 1];
      // With the one before missing, where this one belongs is not known.
      if (IsEmpty(before)) continue;
      // Computed in 64 bits, because the sum of two 32-bit fields can exceed 32 bits.
      start = static_cast<uint64_t>(before.firstSector) + before.sectorCount;
    }
    ComparePlace(path, found, expected[i], start, disk, out);
  }
  return out;
}

// A label matching any planned partition's, in any letter case, counts even on the wrong
// partition; an empty label never does.
bool HasFlashLabel(const platform::PartitionContent& found,
                   const std::vector<ScriptPartition>& expected) {
  return !found.label.empty() &&
         std::ranges::any_of(expected, [&found](const ScriptPartition& partition) {
           return EqualsIgnoreCase(found.label, partition.label);
         });
}

// False when the partition does not hold the file system it is mounted with.
bool CompareContent(int number, const platform::PartitionContent& found,
                    const ScriptPartition& expected, Mismatches& out) {
  // A partition the script gives no file system has nothing to compare and stays mountable.
  if (!expected.fileSystem) return true;
  std::string path = PartitionPath(number);
  std::string_view want = FileSystemName(*expected.fileSystem);
  if (found.fileSystem != want) {
    out.push_back({path, found.fileSystem.empty()
                             ? fmt::format("no file system, expected {}", want)
                             : fmt::format("file system {}, expected {}", found.fileSystem, want)});
    return false;
  }
  // Unlike HasFlashLabel, this comparison is exact, letter case included; a wrong label is
  // reported but leaves the partition mountable.
  if (found.label != expected.label) {
    out.push_back(
        {path, fmt::format("label {}, expected {}", Quote(found.label), Quote(expected.label))});
  }
  return true;
}

}  // namespace

std::optional<MbrTable> ParseMbr(std::span<const unsigned char> sector) {
  // Bytes 510 and 511 must hold the 0x55 0xAA signature; a shorter or unsigned sector yields no
  // table.
  if (sector.size() < kMbrBytes || sector[510] != 0x55 || sector[511] != 0xaa) return std::nullopt;
  MbrTable table;
  for (size_t i = 0; i < table.size(); ++i) {
    size_t at = kEntriesOffset + i * kEntryBytes;
    // Each entry holds the status byte at offset 0, the type at 4, and the little-endian first
    // sector and sector count at 8 and 12.
    table[i] = {sector[at], sector[at + 4], LittleEndian32(sector, at + 8),
                LittleEndian32(sector, at + 12)};
  }
  return table;
}

Result<LayoutCheck> checkLayout(const platform::ReadOnlyDisk& disk) {
  Result<std::vector<ScriptPartition>> expected = FlashPartitions();
  if (!expected) return Fail(expected.error());
  // Geometry is read before the MBR because placement is judged in sectors; any read failure here
  // is an error, not a mismatch.
  Result<platform::DiskGeometry> geometry = disk.Geometry();
  if (!geometry) return Fail("failed to read the size of the disk", geometry.error());
  Result<DiskSectors> sectors = SectorsOf(*geometry);
  if (!sectors) return Fail("failed to read the size of the disk", sectors.error());
  Result<std::vector<unsigned char>> sector = disk.ReadMasterBootRecord();
  if (!sector) return Fail("failed to read the partition table", sector.error());

  LayoutCheck check;
  std::optional<MbrTable> table = ParseMbr(*sector);
  // Without a signed MBR the result holds one mismatch, is neither mountable nor a Brevault
  // layout, and has no contents.
  if (!table) {
    check.mismatches.push_back({"partition table", kMismatchMissing});
    return check;
  }
  check.mismatches = CompareTable(*table, *expected, *sectors);
  check.mountable = true;
  check.contents.resize(expected->size());
  for (size_t i = 0; i < expected->size(); ++i) {
    int number = static_cast<int>(i) + 1;
    // CompareTable has already reported this entry as missing; it is not probed, and the stick
    // cannot be mounted.
    if (IsEmpty((*table)[i])) {
      check.mountable = false;
      continue;
    }
    Result<platform::PartitionContent> content = disk.ProbePartition(number);
    if (!content) {
      return Fail(fmt::format("failed to read what partition {} holds", number), content.error());
    }
    if (!CompareContent(number, *content, (*expected)[i], check.mismatches)) {
      check.mountable = false;
    }
    if (HasFlashLabel(*content, *expected)) check.brevaultLayout = true;
    check.contents[i] = std::move(*content);
  }
  // Table and content findings for one partition share a path, so a stable sort groups them by
  // partition and keeps the table's findings first.
  std::stable_sort(
      check.mismatches.begin(), check.mismatches.end(),
      [](const VerifyMismatch& a, const VerifyMismatch& b) { return a.path < b.path; });
  return check;
}

}  // namespace brevault::usb
