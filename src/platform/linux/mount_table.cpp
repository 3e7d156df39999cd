/*
 * Parses the kernel's mountinfo text into one MountEntry per well-formed line and looks up the
 * entry mounted at a given path. Each line is split into blank-separated fields. The device
 * number, mount point, file system type and source are kept, and octal escapes are decoded so the
 * paths compare equal to ordinary strings. Lines that do not fit the expected layout are dropped.
 */
#include "platform/linux/mount_table.h"

#include <charconv>

#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::platform {

namespace {

bool ParseDeviceNumber(std::string_view field, unsigned& major, unsigned& minor) {
  size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const char* end = field.data() + field.size();
  auto [majorEnd, majorError] = std::from_chars(field.data(), field.data() + colon, major);
  auto [minorEnd, minorError] = std::from_chars(field.data() + colon + 1, end, minor);
  // Both numbers must use up their whole halves, so "8", "8:" and "8:1x" are all refused.
  return majorError == std::errc() && minorError == std::errc() &&
         majorEnd == field.data() + colon && minorEnd == end;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string DecodeMountEscapes(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash followed by exactly three octal digits. For example, "\040" is 4*8
    // = 32, a space. A backslash without three digits after it is copied as is.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
        IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
      decoded.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                          ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
    } else {
      decoded.push_back(field[i]);
    }
  }
  return decoded;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  for (const std::string& line : SplitLines(text)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<std::string_view> fields = SplitFields(line);
    // Optional fields start at index 6 and end at a lone "-". The type and source are the two
    // fields after that dash.
    size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    // This drops lines with too few fields and lines whose dash is missing or not followed by both
    // type and source.
    if (fields.size() < 6 || separator + 2 >= fields.size()) continue;
    MountEntry entry;
    if (!ParseDeviceNumber(fields[2], entry.major, entry.minor)) continue;
    entry.mountPoint = DecodeMountEscapes(fields[4]);
    entry.fileSystem = DecodeMountEscapes(fields[separator + 1]);
    entry.source = DecodeMountEscapes(fields[separator + 2]);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

Result<std::vector<MountEntry>> ReadMountTable(const std::filesystem::path& procRoot) {
  Result<std::string> text = ReadFile(procRoot / "self" / "mountinfo");
  if (!text) return Fail("failed to read the mount table", text.error());
  return ParseMountInfo(*text);
}

const MountEntry* FindMount(const std::vector<MountEntry>& mounts,
                            const std::filesystem::path& mountPoint) {
  std::string wanted = mountPoint.lexically_normal().string();
  // lexically_normal keeps a trailing slash ("/mnt/x/"), but the table does not, so it is removed.
  // The root "/" is left alone.
  if (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  // Scanning from the end returns the last-listed entry, which is the one stacked on top at that
  // point.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->mountPoint == wanted) return &*it;
  }
  return nullptr;
}

}  // namespace brevault::platform
