/*
 * Writes the partitioning plan as diskpart text and reads such text back into a DiskScriptPlan.
 * BuildDiskpartScript emits a fixed run of commands. ParseDiskpartScript cuts the text into lines,
 * trims them, skips blank ones and hands each one to ApplyLine. ApplyLine either sets a flag of
 * the plan, appends a partition, or changes the partition appended last, so "active", "format" and
 * "assign" are accepted only after a "create partition primary" line. The first line that
 * ApplyLine refuses stops the parse, and the error names that line's number.
 */
#include "usb/disk_script.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::usb {

namespace {

using platform::PartitionFileSystem;

// The shortest equivalent form of a folder, without a trailing separator.
std::string CleanFolder(const std::filesystem::path& folder) {
  // For example "/mnt/boot/" becomes "/mnt/boot". A lone "/" is kept, because the loop stops at
  // one character.
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The value of `key=` in a line: quoted ("...") or up to the next blank.
std::optional<std::string> Argument(std::string_view line, std::string_view key) {
  // Only the first "key=" in the line is used. For `format fs=ntfs label="Brevault Extra" quick`,
  // key "label" gives Brevault Extra with its blank, because the value is quoted.
  std::string needle = std::string(key) + "=";
  size_t at = line.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + needle.size());
  if (rest.starts_with('"')) {
    size_t end = rest.find('"', 1);
    // An opening quote with no closing one gives no value at all.
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, end - 1));
  }
  // When there is no later blank, find returns npos and the value runs to the end of the line.
  return std::string(rest.substr(0, rest.find(' ')));
}

// The whole text must be digits. A sign, a blank, an empty text or a value beyond int64 all give
// no number, and negative values are refused.
std::optional<int64_t> Number(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Applies one line to the plan; false when the line is not understood.
bool ApplyLine(std::string_view line, DiskScriptPlan& plan) {
  // Taken before the line is applied, so "active", "format" and "assign" change the partition
  // created last.
  ScriptPartition* current = plan.partitions.empty() ? nullptr : &plan.partitions.back();
  if (line.starts_with("select disk ")) {
    // Skips the 12 characters of "select disk ", so "select disk 3" gives 3.
    std::optional<int64_t> number = Number(line.substr(12));
    // A number no disk can have would otherwise wrap round to another disk's.
    if (!number || *number > std::numeric_limits<int>::max()) return false;
    plan.diskNumber = static_cast<int>(*number);
    return true;
  }
  // The assignment's value, true, is also the result.
  if (line == "clean") return plan.clean = true;
  if (line == "convert mbr") return plan.mbr = true;
  // The exact text, or the text followed by a blank, so "create partition primaryx" is refused.
  if (line == "create partition primary" || line.starts_with("create partition primary ")) {
    ScriptPartition partition;
    if (std::optional<std::string> size = Argument(line, "size")) {
      std::optional<int64_t> mib = Number(*size);
      // A size of 0 is refused because sizeMiB 0 means the rest of the disk. A line with no size=
      // keeps that 0.
      if (!mib || *mib == 0) return false;
      partition.sizeMiB = *mib;
    }
    plan.partitions.push_back(partition);
    return true;
  }
  if (!current) return false;
  if (line == "active") return current->active = true;
  if (line.starts_with("format ")) {
    std::optional<std::string> fileSystem = Argument(line, "fs");
    if (!fileSystem) return false;
    // The comparison ignores case, so both FAT32 and fat32 are accepted.
    std::string lowered = ToLowerAscii(*fileSystem);
    if (lowered == "fat32") {
      current->fileSystem = PartitionFileSystem::kFat32;
    } else if (lowered == "ntfs") {
      current->fileSystem = PartitionFileSystem::kNtfs;
    } else {
      return false;
    }
    // A format with no label leaves the label empty.
    current->label = Argument(line, "label").value_or("");
    return true;
  }
  if (line == "assign") return true;
  if (line.starts_with("assign ")) {
    std::optional<std::string> mount = Argument(line, "mount");
    // An empty mount is refused because an empty mountFolder means the partition is not mounted.
    if (!mount || mount->empty()) return false;
    current->mountFolder = *mount;
    return true;
  }
  return false;
}

}  // namespace

// Any partition that is not FAT32 is given 0x07, and so is one with no file system.
uint8_t MbrType(const ScriptPartition& partition) {
  return partition.fileSystem == PartitionFileSystem::kFat32 ? 0x0c : 0x07;
}

// The first partition is 2048 MiB, active and FAT32; the second takes the rest of the disk as
// NTFS. Each partition's folder mount is followed by a bare drive-letter "assign".
std::string BuildDiskpartScript(int diskNumber, const std::filesystem::path& bootMount,
                                const std::filesystem::path& dataMount) {
  std::string script;
  auto line = [&script](std::string text) { script += text + "\n"; };
  line(fmt::format("select disk {}", diskNumber));
  line("clean");
  line("convert mbr");
  line(fmt::format("create partition primary size={}", kBootPartitionMiB));
  line("active");
  line(fmt::format("format fs=fat32 label=\"{}\" quick", kBootLabel));
  line(fmt::format("assign mount=\"{}\"", CleanFolder(bootMount)));
  line("assign");
  line("create partition primary");
  line(fmt::format("format fs=ntfs label=\"{}\" quick", kDataLabel));
  line(fmt::format("assign mount=\"{}\"", CleanFolder(dataMount)));
  line("assign");
  return script;
}

Result<DiskScriptPlan> ParseDiskpartScript(std::string_view script) {
  DiskScriptPlan plan;
  int lineNumber = 0;
  for (std::string_view rest = script; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view line = TrimSpace(rest.substr(0, end));
    // The last line may have no newline. Then rest becomes empty and the loop ends.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Blank lines are counted too, so the number in an error matches the line's place in the text.
    ++lineNumber;
    if (line.empty()) continue;
    if (!ApplyLine(line, plan)) {
      return Fail(fmt::format("diskpart script line {} is not understood: {}", lineNumber, line));
    }
  }
  // diskNumber stays at -1 when no "select disk" line was seen.
  if (plan.diskNumber < 0) return Fail("diskpart script selects no disk");
  return plan;
}

}  // namespace brevault::usb
