/*
 * Reads what the system says about a path without following it, looking up the reparse tag only
 * when the path is a reparse point. It also sorts attributes into the portable file kinds and
 * turns FILETIME values into system-clock times.
 */
#include "platform/windows/file_entry.h"

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform::windows {

namespace {

// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// The reparse tag the folder listing reports; a path that cannot be listed counts as a link, so it
// is never entered.
DWORD ReadReparseTag(const std::filesystem::path& path) {
  // For a reparse point, FindFirstFileExW puts the reparse tag in dwReserved0.
  WIN32_FIND_DATAW found{};
  HANDLE search =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  // A search that fails gives the symlink tag, so the caller treats the path as a link.
  if (search == INVALID_HANDLE_VALUE) return IO_REPARSE_TAG_SYMLINK;
  FindClose(search);
  return found.dwReserved0;
}

}  // namespace

Result<FileEntry> ReadFileEntry(const std::filesystem::path& path, std::string_view op) {
  FileEntry entry;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &entry.data)) {
    return Fail(LastError(op, PathText(path)));
  }
  if (entry.data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.reparseTag = ReadReparseTag(path);
  }
  return entry;
}

bool IsLink(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
}

// The link test comes first, so a junction, which also carries FILE_ATTRIBUTE_DIRECTORY, is
// reported as a link and not as a folder.
FileKind KindOf(DWORD attributes, DWORD reparseTag) {
  if (IsLink(attributes, reparseTag)) return FileKind::kSymlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return FileKind::kOther;
  return FileKind::kRegular;
}

std::chrono::system_clock::time_point ToTimePoint(const FILETIME& time) {
  // Joins the two 32-bit halves and rebases the value on 1970. A FILETIME equal to
  // kUnixEpochInFileTime gives 0, which is the Unix epoch, and each second adds 10,000,000 ticks.
  int64_t ticks =
      (static_cast<int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) - kUnixEpochInFileTime;
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(ticks)));
}

}  // namespace brevault::platform::windows
