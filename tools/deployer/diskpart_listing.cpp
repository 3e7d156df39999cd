#include "diskpart_listing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include "common/text.h"

namespace brevault::deployer {

namespace {

constexpr std::string_view kNoFixedDisks = "There are no fixed disks to show.";
constexpr std::string_view kSelectedSuffix = " is now the selected disk.";
constexpr std::string_view kNoPartitions = "There are no partitions on this disk to show.";
constexpr std::string_view kLetterHeader = "Ltr";

std::optional<uint64_t> ParseWhole(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> ParseNumber(std::string_view text) {
  std::optional<uint64_t> value = ParseWhole(text);
  if (!value || *value > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

// Bytes per unit of diskpart's sizes, which are binary multiples.
std::optional<uint64_t> UnitBytes(std::string_view unit) {
  std::string lowered = ToLowerAscii(unit);
  if (lowered == "b") return 1;
  if (lowered == "kb") return 1ULL << 10;
  if (lowered == "mb") return 1ULL << 20;
  if (lowered == "gb") return 1ULL << 30;
  if (lowered == "tb") return 1ULL << 40;
  return std::nullopt;
}

std::optional<uint64_t> ParseSize(std::string_view number, std::string_view unit) {
  std::optional<uint64_t> value = ParseWhole(number);
  std::optional<uint64_t> multiple = UnitBytes(unit);
  if (!value || !multiple || *value > std::numeric_limits<uint64_t>::max() / *multiple) {
    return std::nullopt;
  }
  return *value * *multiple;
}

// The line without its leading white space and the "*" that marks the selected object.
std::string_view WithoutSelectionMark(std::string_view line) {
  std::string_view trimmed = TrimSpace(line);
  if (trimmed.starts_with('*')) trimmed = TrimSpace(trimmed.substr(1));
  return trimmed;
}

// The number after `word` in a row such as "Disk 3 ..." or "Volume 12 ..."; nullopt when the
// row does not start that way.
std::optional<int> RowNumber(std::string_view row, std::string_view word) {
  std::vector<std::string_view> fields = SplitFields(WithoutSelectionMark(row));
  if (fields.size() < 2 || fields[0] != word) return std::nullopt;
  return ParseNumber(fields[1]);
}

bool IsWord(std::string_view field) {
  return std::all_of(field.begin(), field.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '-';
  });
}

// "Disk", number, status words, size number, size unit, ...
std::optional<ListedDisk> ParseDiskRow(std::string_view row) {
  std::vector<std::string_view> fields = SplitFields(WithoutSelectionMark(row));
  if (fields.size() < 5 || fields[0] != "Disk") return std::nullopt;
  std::optional<int> number = ParseNumber(fields[1]);
  if (!number) return std::nullopt;
  std::string status;
  for (size_t i = 2; i + 1 < fields.size(); ++i) {
    if (std::optional<uint64_t> size = ParseSize(fields[i], fields[i + 1])) {
      if (status.empty()) return std::nullopt;
      return ListedDisk{*number, *size, status};
    }
    // Status words are words; a number here is a size diskpart's units do not cover.
    if (!IsWord(fields[i])) return std::nullopt;
    if (!status.empty()) status += ' ';
    status += fields[i];
  }
  return std::nullopt;
}

bool IsDashLine(std::string_view line) {
  std::string_view trimmed = TrimSpace(line);
  return !trimmed.empty() && trimmed.find_first_not_of("- ") == std::string_view::npos;
}

// The number of "Disk N is now the selected disk."
std::optional<int> SelectedDiskNumber(std::string_view line) {
  std::string_view trimmed = TrimSpace(line);
  if (!trimmed.starts_with("Disk ") || !trimmed.ends_with(kSelectedSuffix)) return std::nullopt;
  trimmed.remove_prefix(5);
  trimmed.remove_suffix(kSelectedSuffix.size());
  return ParseNumber(trimmed);
}

// The drive letter of a volume row: the three columns under the header's "Ltr".
std::optional<char> VolumeLetter(std::string_view row, size_t letterColumn) {
  if (letterColumn >= row.size()) return std::nullopt;
  std::string_view cell = TrimSpace(row.substr(letterColumn, kLetterHeader.size()));
  if (cell.size() != 1 || !std::isalpha(static_cast<unsigned char>(cell[0]))) {
    return std::nullopt;
  }
  return static_cast<char>(std::toupper(static_cast<unsigned char>(cell[0])));
}

// One disk's section while it is read.
struct Section {
  DiskDetail detail;
  bool modelPending = true;
  std::optional<size_t> letterColumn;  // set once the volume table's header is seen
  bool sawVolume = false;
  bool sawPartition = false;
  bool saidNoPartitions = false;

  explicit Section(int number) : detail{number, "", "", false, {}, false} {}

  void Read(std::string_view line) {
    std::string_view trimmed = TrimSpace(line);
    if (trimmed.empty()) return;
    if (modelPending) {
      detail.model = std::string(trimmed);
      modelPending = false;
    } else if (trimmed.starts_with("Volume ###")) {
      size_t column = line.find(kLetterHeader);
      if (column != std::string_view::npos) letterColumn = column;
    } else if (RowNumber(line, "Volume")) {
      sawVolume = true;
      std::optional<char> letter = letterColumn ? VolumeLetter(line, *letterColumn) : std::nullopt;
      if (letter) detail.volumeLetters.push_back(*letter);
    } else if (RowNumber(line, "Partition")) {
      sawPartition = true;
    } else if (trimmed == kNoPartitions) {
      saidNoPartitions = true;
    } else if (auto entry = SplitKeyValue(trimmed)) {
      ReadEntry(entry->first, entry->second);
    }
  }

  void ReadEntry(std::string_view key, std::string_view value) {
    if (key == "Type") {
      detail.bus = std::string(value);
    } else if (key == "Read-only" || key == "Current Read-only State") {
      if (EqualsIgnoreCase(value, "Yes")) detail.readOnly = true;
    }
  }

  DiskDetail Finish() {
    // Only diskpart's own word makes a disk empty; silence counts as data.
    detail.hasPartitions = sawPartition || sawVolume || !saidNoPartitions;
    return detail;
  }
};

}  // namespace

Result<std::vector<ListedDisk>> ParseListDisk(std::string_view out) {
  std::vector<std::string> lines = SplitLines(out);
  size_t i = 0;
  while (i < lines.size() && TrimSpace(lines[i]).find("Disk ###") == std::string_view::npos) {
    if (TrimSpace(lines[i]) == kNoFixedDisks) return std::vector<ListedDisk>{};
    ++i;
  }
  if (i == lines.size()) return Fail("diskpart printed no disk list");
  ++i;
  if (i < lines.size() && IsDashLine(lines[i])) ++i;
  std::vector<ListedDisk> disks;
  // The table ends at the first line that is no disk row; a disk row that cannot be read is an
  // error rather than a disk quietly left out.
  for (; i < lines.size() && WithoutSelectionMark(lines[i]).starts_with("Disk "); ++i) {
    std::optional<ListedDisk> disk = ParseDiskRow(lines[i]);
    if (!disk) {
      return Fail("unreadable row in diskpart's disk list: " + Quote(TrimSpace(lines[i])));
    }
    disks.push_back(*disk);
  }
  return disks;
}

Result<std::vector<DiskDetail>> ParseDiskDetails(std::string_view out) {
  std::vector<DiskDetail> details;
  std::optional<Section> section;
  for (const std::string& line : SplitLines(out)) {
    if (std::optional<int> number = SelectedDiskNumber(line)) {
      if (section) details.push_back(section->Finish());
      section.emplace(*number);
    } else if (section) {
      section->Read(line);
    }
  }
  if (section) details.push_back(section->Finish());
  if (details.empty()) return Fail("diskpart printed no disk details");
  return details;
}

}  // namespace brevault::deployer
