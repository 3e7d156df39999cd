// The kernel's table of mounts (/proc/self/mountinfo), parsed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

struct MountEntry {
  unsigned major = 0;  // of the device the file system reports (0 for most virtual ones)
  unsigned minor = 0;
  std::string mountPoint;  // escapes (\040 and the like) decoded
  std::string fileSystem;  // "vfat", "fuseblk", "fuse.fusefat"
  std::string source;      // "/dev/sdb1", or whatever the file system put there
};

// The entries of a mountinfo text in mount order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// Decodes the octal escapes (\040 space, \011 tab, \012 newline, \134 backslash) of the kernel's
// mount and swap tables.
std::string DecodeMountEscapes(std::string_view field);

// `<procRoot>/self/mountinfo` parsed.
Result<std::vector<MountEntry>> ReadMountTable(const std::filesystem::path& procRoot = "/proc");

// The topmost mount at exactly `mountPoint`, or null.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts,
                            const std::filesystem::path& mountPoint);

}  // namespace brevault::platform
