/*
 * Lists one folder in a single FindFirstFileExW/FindNextFileW pass, dropping "." and ".."; a scope
 * guard closes the search handle on every return path.
 */
#include "platform/windows/folder_search.h"

#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform::windows {

namespace {

struct SearchCloser {
  HANDLE search;
  ~SearchCloser() { FindClose(search); }
};

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

Result<std::vector<FoundEntry>> SearchFolder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  std::filesystem::path pattern = folder / L"*";
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return std::vector<FoundEntry>{};
    return Fail(WindowsError("open", PathText(folder), code));
  }
  SearchCloser closer{search};
  std::vector<FoundEntry> entries;
  do {
    if (IsDots(found.cFileName)) continue;
    // For an entry with FILE_ATTRIBUTE_REPARSE_POINT, dwReserved0 holds its reparse tag, kept here
    // as reparseTag.
    entries.push_back({found.cFileName, found.dwFileAttributes, found.dwReserved0});
  } while (FindNextFileW(search, &found));
  // Any stop other than running out of entries means the listing is incomplete, so it becomes an
  // error.
  if (DWORD code = GetLastError(); code != ERROR_NO_MORE_FILES) {
    return Fail(WindowsError("readdir", PathText(folder), code));
  }
  return entries;
}

}  // namespace brevault::platform::windows
