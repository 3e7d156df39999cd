// Copying one file without following a link or a junction at either end.
#include <windows.h>

#include <vector>

#include "platform/file_system.h"
#include "platform/windows/file_entry.h"
#include "platform/windows/system_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

using windows::LastError;
using windows::PathText;
using windows::UniqueHandle;

namespace {

// The copy reads and writes in 1 MiB blocks, using one heap buffer for each copy.
constexpr DWORD kCopyBufferSize = 1 << 20;

Error LinkRefusal() { return Error("file is a symbolic link"); }

// Opens `path` itself for reading: a link or anything but a regular file is refused.
Result<UniqueHandle> OpenRegularSource(const fs::path& path, BY_HANDLE_FILE_INFORMATION& info) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target.
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so it is turned away below with a clear message
  // instead of failing here as an open error.
  UniqueHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
      nullptr));
  if (!file.valid()) return Fail(LastError("open", PathText(path)));
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Both queries are needed: `info` gives the file identity used by IsSameFileAs, and the tag info
  // gives the reparse tag that IsLink needs.
  if (!GetFileInformationByHandle(file.get(), &info) ||
      !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    return Fail(LastError("stat", PathText(path)));
  }
  if (windows::IsLink(tag.FileAttributes, tag.ReparseTag)) return Fail(LinkRefusal());
  // GetFileType rules out handles that are not disk files, such as devices.
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      GetFileType(file.get()) != FILE_TYPE_DISK) {
    return Fail("file is not a regular file");
  }
  return file;
}

// Compares the volume serial number and the file index, so one file reached by another spelling or
// through a hard link still matches. A destination that is missing or cannot be opened gives
// false.
bool IsSameFileAs(const BY_HANDLE_FILE_INFORMATION& source, const fs::path& destination) {
  UniqueHandle file(
      CreateFileW(destination.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return file.valid() && GetFileInformationByHandle(file.get(), &info) &&
         info.dwVolumeSerialNumber == source.dwVolumeSerialNumber &&
         info.nFileIndexHigh == source.nFileIndexHigh && info.nFileIndexLow == source.nFileIndexLow;
}

// If Lstat fails, for instance because the destination does not exist yet, creation simply goes
// ahead. Share mode 0 keeps the new file exclusive while it is written.
Result<UniqueHandle> CreateDestination(const fs::path& path) {
  // CREATE_ALWAYS would write through a link, so one is refused first.
  if (Result<FileInfo> existing = Lstat(path); existing && existing->kind == FileKind::kSymlink) {
    return Fail(LinkRefusal());
  }
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return Fail(LastError("open", PathText(path)));
  return file;
}

// Reads until ReadFile reports 0 bytes, which is the end of the file. The inner loop keeps writing
// until all `count` bytes have gone out, since one WriteFile may write fewer.
Status CopyBytes(HANDLE from, HANDLE to, const fs::path& source, const fs::path& destination) {
  std::vector<char> buffer(kCopyBufferSize);
  while (true) {
    DWORD count = 0;
    if (!::ReadFile(from, buffer.data(), kCopyBufferSize, &count, nullptr)) {
      return Fail(LastError("read", PathText(source)));
    }
    if (count == 0) return Ok();
    for (DWORD done = 0; done < count;) {
      DWORD written = 0;
      if (!::WriteFile(to, buffer.data() + done, count - done, &written, nullptr)) {
        return Fail(LastError("write", PathText(destination)));
      }
      done += written;
    }
  }
}

}  // namespace

std::expected<void, CopyStepFailure> CopyFileNoFollow(const fs::path& source,
                                                      const fs::path& destination) {
  // Tags each error with the step it came from, so the caller can tell opening, creating and
  // copying failures apart.
  auto failed = [](CopyStep step, const Error& error) {
    return std::unexpected(CopyStepFailure{step, error});
  };
  BY_HANDLE_FILE_INFORMATION sourceInfo{};
  Result<UniqueHandle> in = OpenRegularSource(source, sourceInfo);
  if (!in) return failed(CopyStep::kOpenSource, in.error());
  // Truncating the destination would destroy a source that already is the destination.
  if (IsSameFileAs(sourceInfo, destination)) return {};
  Result<UniqueHandle> out = CreateDestination(destination);
  if (!out) return failed(CopyStep::kCreateDestination, out.error());
  if (Status copied = CopyBytes(in->get(), out->get(), source, destination); !copied) {
    return failed(CopyStep::kCopy, copied.error());
  }
  // Close is checked because a failed close is reported as a failed copy; it counts as part of the
  // kCopy step.
  if (!out->Close()) return failed(CopyStep::kCopy, LastError("close", PathText(destination)));
  return {};
}

}  // namespace brevault::platform
