/*
 * Parses the disk list file into Disk records, writes them back in the same one-line-per-disk
 * format, and renders diskpart-style English tables from them. ReadDisks hands each line that is
 * neither blank nor a comment to ParseDisk. ParseDisk splits the space after the first MiB evenly
 * into one partition per letter and asks Windows about each letter's volume. WriteDisks reverses
 * this through LettersOf but keeps only the number, size, bus, model, letters and GPT mark, so
 * offsets and sizes are recomputed and labels re-read on the next read. VolumeTable numbers
 * volumes across all disks, so DiskDetail's one-disk listing keeps the same numbers.
 */
#include "diskpart_disks.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "standin.h"

namespace standin {

namespace {

// One mebibyte: where a disk's first partition starts, the size a disk must exceed to be accepted,
// and the step partition shares are rounded down to.
constexpr uint64_t kMiB = 1ull << 20;

// The result is cut off after 511 characters, because snprintf writes into the fixed buffer and
// always leaves room for the terminating null.
std::string Format(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

// What Windows says about a live drive letter; an unknown letter reads as an empty NTFS volume.
void DescribeVolume(Partition& partition) {
  // This is set before any check, so even a letter with no mounted root keeps an NTFS file system
  // and IsVolume still counts it.
  partition.fileSystem = "NTFS";
  wchar_t root[] = {static_cast<wchar_t>(partition.letter), L':', L'\\', 0};
  wchar_t label[MAX_PATH] = {}, fileSystem[MAX_PATH] = {};
  // DRIVE_NO_ROOT_DIR means nothing is mounted at that letter, so the label stays empty.
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return;
  // Only the label is taken from the reply; fileSystem keeps the value set above.
  if (GetVolumeInformationW(root, label, MAX_PATH, nullptr, nullptr, nullptr, fileSystem,
                            MAX_PATH)) {
    partition.label = Utf8(label);
  }
}

// Returns nullopt for a line with fewer than five fields, a disk number or size with anything
// after its digits, or a size of 1 MiB or less.
std::optional<Disk> ParseDisk(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  // Splits on whitespace: field 0 is the number, field 1 the size, field 2 the bus, the last field
  // the letters, and every field in between is a model word.
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() < 5) return std::nullopt;
  Disk disk;
  char* end = nullptr;
  disk.number = static_cast<int>(std::strtol(fields[0].c_str(), &end, 10));
  // strtol leaves end at the first character it could not parse, so trailing text such as "1x"
  // rejects the line.
  if (*end != '\0') return std::nullopt;
  disk.size = std::strtoull(fields[1].c_str(), &end, 10);
  // The size must exceed kMiB because the first partition starts there and the share below
  // subtracts it.
  if (*end != '\0' || disk.size <= kMiB) return std::nullopt;
  disk.bus = fields[2];
  // Model words are joined with single spaces, so runs of spaces in the file collapse to one when
  // the file is written back.
  for (size_t i = 3; i + 1 < fields.size(); ++i) disk.model += (i > 3 ? " " : "") + fields[i];
  std::string letters = fields.back();
  // The GPT mark is stripped before the letters are counted, so "DE*" gives two partitions on a
  // GPT disk.
  disk.gpt = letters.ends_with('*');
  if (disk.gpt) letters.pop_back();
  if (letters == "-") letters.clear();
  // Example: a 274877906944-byte disk with "DE" gives (274877906944 - 1048576) / 2 = 137438429184
  // bytes; dividing by 1 MiB gives 131071.5, which is floored to 131071 MiB, so each partition
  // gets 137437904896 bytes.
  uint64_t share = letters.empty() ? 0 : (disk.size - kMiB) / letters.size() / kMiB * kMiB;
  for (char letter : letters) {
    Partition partition;
    // nextOffset reads the partitions pushed so far, so D starts at 1 MiB and E starts right after
    // D.
    partition.offset = disk.nextOffset();
    partition.size = share;
    partition.letter = letter;
    DescribeVolume(partition);
    disk.partitions.push_back(partition);
  }
  return disk;
}

// Does the reverse of ParseDisk's letter field. A partition without a letter is left out, so it is
// gone after a write and a read. An empty result becomes "-" and a GPT disk gets a trailing "*".
std::string LettersOf(const Disk& disk) {
  std::string letters;
  for (const Partition& partition : disk.partitions) {
    if (partition.letter) letters += partition.letter;
  }
  if (letters.empty()) letters = "-";
  return disk.gpt ? letters + "*" : letters;
}

// An unformatted partition without a letter is neither listed nor counted when volumes are
// numbered.
bool IsVolume(const Partition& partition) {
  return partition.letter != 0 || !partition.fileSystem.empty();
}

std::string VolumeRow(int number, const Disk& disk, const Partition& partition) {
  // A blank stands in for a missing letter so the later columns stay aligned.
  std::string letter = partition.letter ? std::string(1, partition.letter) : " ";
  std::string type = disk.removable() ? "Removable" : "Partition";
  std::string info = partition.type == "System" ? "Hidden" : "";
  // The precisions %-11.11s and %-5.5s both pad and truncate, so a 14-character label shows only
  // its first 11 characters.
  return Format("  Volume %-3d   %s   %-11.11s  %-5.5s  %-10s  %7s  %-9s  %-8s\r\n", number,
                letter.c_str(), partition.label.c_str(), partition.fileSystem.c_str(), type.c_str(),
                SizeText(partition.size).c_str(), "Healthy", info.c_str());
}

}  // namespace

// A disk with no partitions reports its whole size as free, not the size less the first MiB that
// freeBytes would hold back.
uint64_t Disk::shownFreeBytes() const { return partitions.empty() ? size : freeBytes(); }

// Returns zero instead of wrapping around when the partitions reach or pass the end of the disk.
uint64_t Disk::freeBytes() const { return size > nextOffset() ? size - nextOffset() : 0; }

// Only the last partition is read, so this is the end of the used space only while partitions are
// appended in offset order.
uint64_t Disk::nextOffset() const {
  if (partitions.empty()) return kMiB;
  const Partition& last = partitions.back();
  return last.offset + last.size;
}

// Any failure sets error and returns nullopt, and the disks already parsed are dropped. An unset
// variable, an unreadable file or one bad line each stop the read.
std::optional<std::vector<Disk>> ReadDisks(std::string& error) {
  std::string file = Env("BREVAULT_WINPE_DISKS");
  // When the variable is unset, nothing is read and the error message ends with an empty file
  // name.
  std::optional<std::string> text = file.empty() ? std::nullopt : ReadText(PathOf(file));
  if (!text) {
    error = "cannot read the disks file named by BREVAULT_WINPE_DISKS: " + file;
    return std::nullopt;
  }
  std::vector<Disk> disks;
  for (const std::string& line : Lines(*text)) {
    // Lines that are blank or start with "#" after trimming are skipped; every other line must
    // parse.
    if (Trim(line).empty() || Trim(line).starts_with("#")) continue;
    std::optional<Disk> disk = ParseDisk(line);
    if (!disk) {
      error = "bad line in the disks file: " + line;
      return std::nullopt;
    }
    disks.push_back(*disk);
  }
  return disks;
}

// Rewrites the whole file and returns false when WriteText fails. Example: GPT disk 1 of
// 549755813888 bytes on NVMe with model "A B" and letters D and E is written as "1 549755813888
// NVMe A B DE*".
bool WriteDisks(const std::vector<Disk>& disks) {
  std::string text;
  for (const Disk& disk : disks) {
    text += Format("%d %llu %s %s %s\n", disk.number, static_cast<unsigned long long>(disk.size),
                   disk.bus.c_str(), disk.model.c_str(), LettersOf(disk).c_str());
  }
  return WriteText(PathOf(Env("BREVAULT_WINPE_DISKS")), text);
}

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  // Starts at TB and steps down while the value in that unit is below 10. Example: 8589934592
  // bytes is 8 GB, which is below 10, so it shows as "8192 MB".
  int unit = 4;
  while (unit > 0 && (bytes >> (10 * unit)) < 10) --unit;
  return Format("%llu %s", static_cast<unsigned long long>(bytes >> (10 * unit)), kUnits[unit]);
}

std::string DiskTable(const std::vector<Disk>& disks) {
  std::string text =
      "\r\n  Disk ###  Status         Size     Free     Dyn  Gpt\r\n"
      "  --------  -------------  -------  -------  ---  ---\r\n";
  for (const Disk& disk : disks) {
    // Dyn is always blank; Gpt shows "*" only for GPT disks.
    text += Format("  Disk %-3d  %-13s  %7s  %7s  %3s  %3s\r\n", disk.number, "Online",
                   SizeText(disk.size).c_str(), SizeText(disk.shownFreeBytes()).c_str(), "",
                   disk.gpt ? " * " : "");
  }
  return text;
}

std::string PartitionTable(const Disk& disk) {
  if (disk.partitions.empty()) return "\r\nThere are no partitions on this disk to show.\r\n";
  std::string text =
      "\r\n  Partition ###  Type              Size     Offset\r\n"
      "  -------------  ----------------  -------  -------\r\n";
  // Partitions are numbered from 1 in the order they are stored.
  int number = 1;
  for (const Partition& partition : disk.partitions) {
    text += Format("  Partition %-3d  %-16s  %7s  %7s\r\n", number++, partition.type.c_str(),
                   SizeText(partition.size).c_str(), SizeText(partition.offset).c_str());
  }
  return text;
}

// only limits the rows to one disk, but numbering still counts the volumes of every disk, so a
// volume keeps its number from the full listing. Pass nullptr to list every disk.
std::string VolumeTable(const std::vector<Disk>& disks, const Disk* only) {
  std::string rows;
  int number = 0;
  for (const Disk& disk : disks) {
    for (const Partition& partition : disk.partitions) {
      if (!IsVolume(partition)) continue;
      if (!only || only->number == disk.number) rows += VolumeRow(number, disk, partition);
      ++number;
    }
  }
  // This is also the answer when only names a disk that has no volumes.
  if (rows.empty()) return "\r\nThere are no volumes.\r\n";
  return "\r\n  Volume ###  Ltr  Label        Fs     Type        Size     Status     Info\r\n"
         "  ----------  ---  -----------  -----  ----------  -------  ---------  --------\r\n" +
         rows;
}

std::string DiskDetail(const std::vector<Disk>& disks, const Disk& disk) {
  // Both IDs depend only on disk.number, so each disk gets a distinct ID that stays the same from
  // run to run.
  std::string id = disk.gpt ? Format("{6E1F%04X-5B2C-4D1A-9C3E-2F7A8B9C0D1E}", disk.number)
                            : Format("%08X", 0x1A2B3C40 + disk.number);
  std::string text = "\r\n" + disk.model + "\r\n";
  text += "Disk ID: " + id + "\r\n";
  text += "Type   : " + disk.bus + "\r\n";
  text += "Status : Online\r\nPath   : 0\r\nTarget : 0\r\nLUN ID : 0\r\n";
  // Example: disk 2 gives 0x102, which prints as PCI(0102).
  text += Format("Location Path : PCIROOT(0)#PCI(%04X)#PCI(0000)\r\n", disk.number + 0x100);
  text += "Current Read-only State : No\r\nRead-only  : No\r\nBoot Disk  : No\r\n";
  text += "Pagefile Disk  : No\r\nHibernation File Disk  : No\r\nCrashdump Disk  : No\r\n";
  text += "Clustered Disk  : No\r\n";
  // VolumeTable compares disk numbers, not addresses, so passing &disk selects by its number.
  return text + VolumeTable(disks, &disk);
}

}  // namespace standin
