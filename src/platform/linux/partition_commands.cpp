/*
 * Builds the command lines for the partitioning, formatting, mounting and probing tools, and
 * parses blkid's output; nothing here runs a program. MbrScript trusts its input, so
 * CheckMbrLayout holds the rules a layout must meet before a script is written for it.
 * FormatCommand checks the label length before returning a command. Any file system other than
 * FAT32 is handled as NTFS by FormatCommand, KernelDriver and MountCommand.
 */
#include "platform/linux/partition_commands.h"

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::platform {

namespace {

constexpr size_t kMaxMbrPartitions = 4;
constexpr size_t kMaxFatLabel = 11;
constexpr size_t kMaxNtfsLabel = 32;

Status CheckLabel(const std::string& label, size_t limit, std::string_view fileSystem) {
  // size() counts bytes, so a label with multibyte UTF-8 characters reaches the limit with fewer
  // characters.
  if (label.size() > limit) {
    return Fail(
        fmt::format("{} labels are at most {} characters: {}", fileSystem, limit, Quote(label)));
  }
  return Ok();
}

// A value of blkid's export format without its backslash escapes.
std::string Unescaped(std::string_view value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

Status CheckMbrLayout(const std::vector<MbrPartition>& partitions) {
  if (partitions.empty() || partitions.size() > kMaxMbrPartitions) {
    return Fail(fmt::format("an MBR table holds 1 to {} partitions, not {}", kMaxMbrPartitions,
                            partitions.size()));
  }
  for (size_t i = 0; i < partitions.size(); ++i) {
    if (partitions[i].sizeMiB < 0)
      return Fail(fmt::format("partition {} has a negative size", i + 1));
    // A size of 0 means the rest of the disk. For example, {100, 0} passes, while {0, 100} is
    // refused for partition 1.
    if (partitions[i].sizeMiB == 0 && i + 1 < partitions.size()) {
      return Fail(
          fmt::format("only the last partition can take the rest of the disk, not {}", i + 1));
    }
  }
  return Ok();
}

std::string MbrScript(const std::vector<MbrPartition>& partitions) {
  std::string script = "label: dos\n";
  for (const MbrPartition& partition : partitions) {
    // With a zero size the size field stays empty, so sfdisk gives the partition the remaining
    // space. The type is written in hex, so type 12 becomes "c".
    std::string size = partition.sizeMiB > 0 ? fmt::format("{}MiB", partition.sizeMiB) : "";
    script += fmt::format(",{},{:x}{}\n", size, partition.type, partition.active ? ",*" : "");
  }
  return script;
}

Result<Command> FormatCommand(PartitionFileSystem fileSystem, const std::string& device,
                              const std::string& label, int64_t startSector) {
  if (fileSystem == PartitionFileSystem::kFat32) {
    if (Status fits = CheckLabel(label, kMaxFatLabel, "FAT"); !fits) return Fail(fits.error());
    return Command{"mkfs.vfat", {"-F", "32", "-n", label, device}};
  }
  if (Status fits = CheckLabel(label, kMaxNtfsLabel, "NTFS"); !fits) return Fail(fits.error());
  return Command{
      "mkfs.ntfs",
      {"-Q", "-L", label, "-p", std::to_string(startSector), "-H", "255", "-S", "63", device}};
}

bool KernelHasFileSystem(std::string_view procFileSystems, std::string_view name) {
  for (const std::string& line : SplitLines(procFileSystems)) {
    std::vector<std::string_view> fields = SplitFields(line);
    // The name is the last field, because a leading "nodev" column may come before it.
    if (!fields.empty() && fields.back() == name) return true;
  }
  return false;
}

std::string KernelDriver(PartitionFileSystem fileSystem) {
  return fileSystem == PartitionFileSystem::kFat32 ? "vfat" : "ntfs3";
}

Command MountCommand(PartitionFileSystem fileSystem, const std::string& device,
                     const std::filesystem::path& folder, bool kernelCanMount, bool readOnly) {
  bool fat = fileSystem == PartitionFileSystem::kFat32;
  if (kernelCanMount) {
    std::vector<std::string> args{"-t", KernelDriver(fileSystem)};
    if (readOnly) args.insert(args.end(), {"-o", "ro"});
    args.insert(args.end(), {device, folder.string()});
    return Command{"mount", std::move(args)};
  }
  if (fat) {
    // For a writable mount, "rw+" is used in place of "ro". fsname makes the mount table name the
    // partition device.
    std::string options = std::string(readOnly ? "ro" : "rw+") + ",blkdev,fsname=" + device;
    return Command{"fusefat", {"-o", options, device, folder.string()}};
  }
  if (readOnly) return Command{"ntfs-3g", {"-o", "ro", device, folder.string()}};
  return Command{"ntfs-3g", {device, folder.string()}};
}

Command ProbeCommand(const std::string& device) {
  return Command{"blkid", {"-p", "-o", "export", device}};
}

PartitionContent ParseProbe(std::string_view output) {
  std::string type, version;
  PartitionContent content;
  for (const std::string& line : SplitLines(output)) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string_view key = std::string_view(line).substr(0, equals);
    std::string value = Unescaped(std::string_view(line).substr(equals + 1));
    // If a key appears more than once, the last value wins.
    if (key == "TYPE") type = value;
    if (key == "VERSION") version = value;
    if (key == "LABEL") content.label = value;
  }
  // A vfat result with no VERSION is reported as plain "FAT". Output with no TYPE at all leaves
  // fileSystem empty.
  if (type == "vfat") {
    content.fileSystem = version.empty() ? "FAT" : version;
  } else if (type == "ntfs") {
    content.fileSystem = "NTFS";
  } else {
    content.fileSystem = type;
  }
  return content;
}

}  // namespace brevault::platform
