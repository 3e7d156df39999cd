// Folder listings and file identity; nothing here follows a link or a junction.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/windows/file_entry.h"
#include "platform/windows/folder_search.h"
#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

using windows::PathText;

namespace {

// The volume and file index that identify a file; unset when the path does not exist.
Result<std::optional<std::pair<DWORD, uint64_t>>> FileIdentity(const fs::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target, and
  // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all; only attributes are asked for,
  // with every sharing mode allowed so files others hold open still succeed.
  windows::UniqueHandle file(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    // A missing path is not an error: it yields an empty identity, which IsSameFile treats as no
    // match.
    if (windows::IsMissingCode(GetLastError())) return std::nullopt;
    return Fail(windows::LastError("lstat", PathText(path)));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) {
    return Fail(windows::LastError("lstat", PathText(path)));
  }
  // Joins the two 32-bit halves into one 64-bit index, e.g. high 1 and low 5 give 0x100000005.
  uint64_t index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return std::make_optional(std::make_pair(info.dwVolumeSerialNumber, index));
}

}  // namespace

Result<std::vector<FolderEntry>> ListFolder(const fs::path& folder) {
  Result<windows::FileEntry> self = windows::ReadFileEntry(folder, "open");
  if (!self) return Fail(self.error());
  DWORD attributes = self->data.dwFileAttributes;
  // The folder itself must not be a link or junction; it is refused with a too-many-levels message
  // rather than listed through.
  if (windows::IsLink(attributes, self->reparseTag)) {
    return Fail(fmt::format("open {}: too many levels of symbolic links", PathText(folder)));
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(SystemError("open", PathText(folder), ENOTDIR));
  }
  Result<std::vector<windows::FoundEntry>> found = windows::SearchFolder(folder);
  if (!found) return Fail(found.error());
  std::vector<FolderEntry> entries;
  entries.reserve(found->size());
  for (const windows::FoundEntry& entry : *found) {
    entries.push_back(
        {windows::Narrow(entry.name), windows::KindOf(entry.attributes, entry.reparseTag)});
  }
  // Entries are returned sorted by their narrowed names using std::string's ordering, not in the
  // order the search found them.
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

Result<bool> IsSameFile(const fs::path& a, const fs::path& b) {
  auto first = FileIdentity(a);
  if (!first) return Fail(first.error());
  auto second = FileIdentity(b);
  if (!second) return Fail(second.error());
  // Two paths match only when both exist and share volume serial and file index; two missing paths
  // give false, not an error.
  return first->has_value() && second->has_value() && **first == **second;
}

}  // namespace brevault::platform
