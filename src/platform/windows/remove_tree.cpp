// RemoveTree: a link or a junction inside the tree loses only itself, never what it points to.
// Read-only files and folders are made writable first, as removing them is the point.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/file_entry.h"
#include "platform/windows/folder_search.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

using windows::PathText;

namespace {

Status RemoveAnyEntry(const fs::path& path, DWORD attributes);

// Removes one file, link or empty folder; a read-only one is made writable and tried again.
Status RemoveOne(const fs::path& path, DWORD attributes) {
  bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  auto remove = [&] { return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); };
  if (remove()) return Ok();
  DWORD code = GetLastError();
  if (windows::IsMissingCode(code)) return Ok();
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && remove()) {
    return Ok();
  }
  return Fail(windows::WindowsError("remove", PathText(path), code));
}

// Empties the folder; keeps going past failures and returns the first one.
Status RemoveContents(const fs::path& folder) {
  Result<std::vector<windows::FoundEntry>> entries = windows::SearchFolder(folder);
  if (!entries) return Fail(entries.error());
  Status first = Ok();
  for (const windows::FoundEntry& entry : *entries) {
    Status removed = RemoveAnyEntry(folder / entry.name, entry.attributes);
    if (!removed && first) first = removed;
  }
  return first;
}

// Any folder that is a reparse point counts as a link here: it is removed, never entered.
Status RemoveAnyEntry(const fs::path& path, DWORD attributes) {
  bool realFolder =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (realFolder) {
    if (Status contents = RemoveContents(path); !contents) return contents;
  }
  return RemoveOne(path, attributes);
}

}  // namespace

Status RemoveTree(const fs::path& path) {
  std::wstring shown = path.native();
  if (shown.empty()) return Ok();
  while (shown.size() > 1 && (shown.back() == L'\\' || shown.back() == L'/')) shown.pop_back();
  fs::path trimmed(shown);
  std::wstring name = trimmed.filename().native();
  if (name.empty() || name == L"." || name == L"..") {
    return Fail(SystemError("remove", PathText(trimmed), EINVAL));
  }
  Result<windows::FileEntry> entry = windows::ReadFileEntry(trimmed);
  if (!entry) {
    if (IsNotExist(entry.error())) return Ok();
    return Fail(entry.error());
  }
  return RemoveAnyEntry(trimmed, entry->data.dwFileAttributes);
}

}  // namespace brevault::platform
