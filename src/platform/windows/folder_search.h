// The entries of one folder as FindFirstFileExW reports them, without "." and "..".
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform::windows {

struct FoundEntry {
  std::wstring name;
  DWORD attributes = 0;
  DWORD reparseTag = 0;
};

// "open folder: reason" when the folder cannot be read; an existing empty folder (a drive root
// reports none at all) gives no entries.
Result<std::vector<FoundEntry>> SearchFolder(const std::filesystem::path& folder);

}  // namespace brevault::platform::windows
