// What the system says about one path itself: a symbolic link or a junction (a name-surrogate
// reparse point) is reported as a link and never followed. Other reparse points (compressed or
// deduplicated files) are the files they stand for.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "platform/file_system.h"

namespace brevault::platform::windows {

struct FileEntry {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  DWORD reparseTag = 0;  // when data.dwFileAttributes has FILE_ATTRIBUTE_REPARSE_POINT
};

// The entry at `path`; "<op> path: reason" on failure (a missing path wraps ErrNotExist).
Result<FileEntry> ReadFileEntry(const std::filesystem::path& path, std::string_view op = "lstat");

bool IsLink(DWORD attributes, DWORD reparseTag);
FileKind KindOf(DWORD attributes, DWORD reparseTag);
// FILETIME (100 ns since 1601) on the system clock.
std::chrono::system_clock::time_point ToTimePoint(const FILETIME& time);

}  // namespace brevault::platform::windows
