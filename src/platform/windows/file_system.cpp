// Files and folders through the Win32 API. Windows has no permission bits: the modes of the
// portable interface are not applied, and Lstat reports 0666 (0444 when read-only) plus 0111 for
// folders.
#include "platform/file_system.h"

#include <windows.h>

#include <cerrno>
#include <climits>

#include <fmt/format.h>

#include "platform/file_system_calls.h"
#include "platform/windows/file_entry.h"
#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

using windows::LastError;
using windows::PathText;
using windows::UniqueHandle;

namespace {

// Sharing everything lets other programs keep their handles on a file open while this code reads
// it or flushes it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr size_t kReadChunk = 1 << 16;
// WriteFile takes a DWORD count, so writes go out in blocks of at most 1 GiB.
constexpr size_t kWriteChunk = 1 << 30;

// A read-only folder gets 0444 | 0111 = 0555, and a plain writable file gets 0666.
uint32_t ModeOf(DWORD attributes) {
  uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) mode |= 0111;
  return mode;
}

bool IsDirectory(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status WriteAll(HANDLE file, std::string_view data, const fs::path& path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min(data.size(), kWriteChunk));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) {
      return Fail(LastError("write", PathText(path)));
    }
    // Drops only the bytes actually written, so a short write is resumed at the right offset on
    // the next pass.
    data.remove_prefix(written);
  }
  return Ok();
}

Status CloseChecked(UniqueHandle& file, const fs::path& path) {
  // Close is checked because an error can show up only when the handle is closed.
  if (!file.Close()) return Fail(LastError("close", PathText(path)));
  return Ok();
}

// Opens `path` for FlushFileBuffers, which needs write access; folders open too.
Result<UniqueHandle> OpenForFlush(const fs::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a folder handle be opened.
  UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return Fail(LastError("open", PathText(path)));
  return handle;
}

// The \\.\X: device of the volume that holds `path`, which FlushFileBuffers flushes as a whole.
Result<std::wstring> VolumeDevice(const fs::path& path) {
  wchar_t mountPoint[MAX_PATH + 1];
  if (!GetVolumePathNameW(path.c_str(), mountPoint, MAX_PATH + 1)) {
    return Fail(LastError("syncfs", PathText(path)));
  }
  wchar_t volume[MAX_PATH + 1];
  if (!GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH + 1)) {
    return Fail(LastError("syncfs", PathText(path)));
  }
  std::wstring device = volume;  // \\?\Volume{...}\ ; without the slash it names the volume
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  return device;
}

}  // namespace

namespace detail {

// The mode is ignored, since Windows has no permission bits. The steps run as delete, create new,
// write, flush and close, and if any of them fails the temporary file is removed.
Status WriteFlushedNewFile(const fs::path& temp, std::string_view data, uint32_t) {
  // A stale file from an interrupted write goes first; CREATE_NEW then refuses anything that
  // appears meanwhile, a planted link included.
  if (!DeleteFileW(temp.c_str()) && !windows::IsMissingCode(GetLastError())) {
    return Fail(LastError("remove", PathText(temp)));
  }
  UniqueHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Fail(LastError("open", PathText(temp)));
  Status filled = WriteAll(file.get(), data, temp);
  // Each step runs only if all earlier ones succeeded, so `filled` holds the first failure.
  if (filled && !FlushFileBuffers(file.get())) filled = Fail(LastError("sync", PathText(temp)));
  if (filled) filled = CloseChecked(file, temp);
  if (!filled) {
    // The handle is closed before deleting, because the file was opened with no sharing.
    file.Reset();
    DeleteFileW(temp.c_str());
  }
  return filled;
}

Status FlushFolderEntries(const fs::path& path) {
  Result<UniqueHandle> folder = OpenForFlush(path);
  if (!folder) return Fail(folder.error());
  if (!FlushFileBuffers(folder->get())) {
    // The code is captured straight away, before any other call can replace the thread's last
    // error.
    DWORD code = GetLastError();
    // FAT and some other file systems cannot flush a folder; the rename was written through.
    if (code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER ||
        code == ERROR_ACCESS_DENIED) {
      return Ok();
    }
    return Fail(windows::WindowsError("sync", PathText(path), code));
  }
  return Ok();
}

// Returns true when this call created the folder, and false when the name already exists. The mode
// is ignored.
Result<bool> MakeFolderIfAbsent(const fs::path& path, uint32_t) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return Fail(LastError("mkdir", PathText(path)));
}

}  // namespace detail

Result<FileInfo> Lstat(const fs::path& path) {
  Result<windows::FileEntry> entry = windows::ReadFileEntry(path);
  if (!entry) return Fail(entry.error());
  const WIN32_FILE_ATTRIBUTE_DATA& data = entry->data;
  // Combines the high and low 32-bit halves into the 64-bit file size.
  uint64_t size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return FileInfo{windows::KindOf(data.dwFileAttributes, entry->reparseTag), size,
                  ModeOf(data.dwFileAttributes), windows::ToTimePoint(data.ftLastWriteTime)};
}

Result<std::string> ReadFile(const fs::path& path) {
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return Fail(LastError("open", PathText(path)));
  std::string content;
  LARGE_INTEGER size{};
  // Reserving is only a size hint and only happens for sizes from 1 to INT_MAX. The loop still
  // reads until the end of the file, so a file that grows while it is read comes in whole.
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 && size.QuadPart < INT_MAX) {
    content.reserve(static_cast<size_t>(size.QuadPart));
  }
  // A fixed 64 KiB buffer on the stack, appended to `content` one chunk at a time.
  char buffer[kReadChunk];
  while (true) {
    DWORD count = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr)) {
      return Fail(LastError("read", PathText(path)));
    }
    if (count == 0) break;
    content.append(buffer, count);
  }
  return content;
}

// The mode is ignored. The file is truncated before the new data is written, so the old content is
// gone before the write starts.
Status WriteFile(const fs::path& path, std::string_view data, uint32_t) {
  // OPEN_ALWAYS and truncating keep an existing file's attributes, as the other systems keep its
  // permission bits.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Fail(LastError("open", PathText(path)));
  // The handle starts at offset 0, so setting the end of the file here empties it.
  if (!SetEndOfFile(file.get())) return Fail(LastError("truncate", PathText(path)));
  if (Status written = WriteAll(file.get(), data, path); !written) return written;
  return CloseChecked(file, path);
}

Status Rename(const fs::path& from, const fs::path& to) {
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has been written to disk.
  // MOVEFILE_REPLACE_EXISTING lets it overwrite an existing `to`.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(LastError("rename", fmt::format("{} {}", PathText(from), PathText(to))));
  }
  return Ok();
}

Status RenameNoReplace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` fails (ERROR_ALREADY_EXISTS).
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Fail(LastError("rename", fmt::format("{} {}", PathText(from), PathText(to))));
  }
  return Ok();
}

Status HardLink(const fs::path& existing, const fs::path& name) {
  // CreateHardLinkW takes the new name first and the existing file second, which is the reverse of
  // this function's parameters.
  if (!CreateHardLinkW(name.c_str(), existing.c_str(), nullptr)) {
    return Fail(LastError("link", fmt::format("{} {}", PathText(existing), PathText(name))));
  }
  return Ok();
}

Status RemoveEntry(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  // A path that is missing or cannot be queried fails with the system's error.
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail(LastError("remove", PathText(path)));
  // A link to a folder (or a junction) is removed as a folder, which removes only the link.
  BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str())
                                                         : DeleteFileW(path.c_str());
  if (!removed) return Fail(LastError("remove", PathText(path)));
  return Ok();
}

// Creates missing ancestors first by recursing toward the root. For C:\a\b\c where only C:\a
// exists, it makes C:\a\b and then C:\a\b\c.
Status MakeDirs(const fs::path& path, uint32_t mode) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Ok();
    // A name that exists but is not a folder fails with ENOTDIR, in line with the other systems.
    return Fail(SystemError("mkdir", PathText(path), ENOTDIR));
  }
  fs::path parent = path.parent_path();
  // Recursion stops at the root: the parent of "C:\" is "C:\" itself, and "C:" is the root name of
  // a drive-relative path.
  if (!parent.empty() && parent != path && parent != path.root_name()) {
    if (Status made = MakeDirs(parent, mode); !made) return made;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    // The error is built before IsDirectory runs, because that call would overwrite the last
    // error.
    Error failure = LastError("mkdir", PathText(path));
    // Another thread or process may have created it meanwhile.
    if (IsDirectory(path)) return Ok();
    return Fail(failure);
  }
  return Ok();
}

// Works for folders as well as files, because OpenForFlush opens both.
Status SyncFile(const fs::path& path) {
  Result<UniqueHandle> file = OpenForFlush(path);
  if (!file) return Fail(file.error());
  if (!FlushFileBuffers(file->get())) return Fail(LastError("sync", PathText(path)));
  return Ok();
}

Status SyncFileSystem(const fs::path& path) {
  Result<std::wstring> device = VolumeDevice(path);
  if (!device) return Fail(device.error());
  UniqueHandle volume(CreateFileW(device->c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  if (!volume.valid()) return Fail(LastError("syncfs", PathText(path)));
  // FlushFileBuffers on a volume handle flushes every file on that volume.
  if (!FlushFileBuffers(volume.get())) return Fail(LastError("syncfs", PathText(path)));
  return Ok();
}

Result<fs::path> ResolveLinks(const fs::path& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows links, so the final path names the
  // target.
  UniqueHandle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return Fail(LastError("realpath", PathText(path)));
  std::wstring resolved(MAX_PATH, L'\0');
  while (true) {
    DWORD length = GetFinalPathNameByHandleW(file.get(), resolved.data(),
                                             static_cast<DWORD>(resolved.size()), 0);
    if (length == 0) return Fail(LastError("realpath", PathText(path)));
    // When the buffer is too small, the call returns the size it needs, counting the terminator.
    // For a 300-character path, the first call returns 301, the buffer grows to 301, and the
    // second call returns 300.
    if (length < resolved.size()) {
      resolved.resize(length);
      break;
    }
    resolved.resize(length);
  }
  // The answer is in the \\?\ namespace; the everyday form is \\?\UNC\server -> \\server.
  if (resolved.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + resolved.substr(8));
  // Strips the four-character "\\?\" prefix, so "\\?\C:\x" becomes "C:\x".
  if (resolved.starts_with(L"\\\\?\\")) return fs::path(resolved.substr(4));
  return fs::path(resolved);
}

}  // namespace brevault::platform
