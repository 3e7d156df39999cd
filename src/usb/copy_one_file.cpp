/*
 * Copies single files through the platform transfer, or through a test override when one is set,
 * and turns the transfer's per-chunk deltas into the engine's byte callbacks. CopyOneFile counts
 * the bytes it reports. It retries once without cache bypass when bypass is refused before any
 * byte moved. At the end it tops the count up to the planned size.
 */
#include <fmt/format.h>

#include <utility>

#include "platform/file_system.h"
#include "usb/copy_engine.h"
#include "usb/source_digests.h"

namespace brevault::usb {

namespace {

FileTransfer& TransferOverride() {
  // One override serves the whole process; it stays empty until a test sets it.
  static FileTransfer transfer;
  return transfer;
}

Status Transfer(const std::filesystem::path& source, const std::filesystem::path& target,
                const platform::TransferOptions& options) {
  if (const FileTransfer& override = TransferOverride()) return override(source, target, options);
  return platform::TransferFile(source, target, options);
}

}  // namespace

void SetFileTransferForTesting(FileTransfer transfer) { TransferOverride() = std::move(transfer); }

Status CopyOneFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                   int64_t expectedSize, bool bypassCache, const BytesCallback& onBytes,
                   SourceDigests* digests) {
  // The highest byte count of this file passed on so far.
  int64_t lastBytesTransferred = 0;
  platform::TransferOptions options{
      .bypassCache = bypassCache,
      .onBytes =
          [&](uint64_t delta) {
            lastBytesTransferred += static_cast<int64_t>(delta);
            if (onBytes) onBytes(static_cast<int64_t>(delta));
          },
  };
  platform::CopiedSource copiedSource;
  if (digests) options.copied = &copiedSource;
  Status copied = Transfer(source, destination, options);
  // Retrying after bytes were reported would count them twice.
  if (!copied && bypassCache && lastBytesTransferred == 0 &&
      copied.error().Is(platform::ErrBypassCacheUnsupported)) {
    options.bypassCache = false;
    copied = Transfer(source, destination, options);
  }
  if (!copied) {
    return Fail(fmt::format("failed to copy {} to {}", source.string(), destination.string()),
                copied.error());
  }
  // Tops up to the planned size: 900 bytes reported of an expected 1000 adds 100, and a file that
  // grew past its plan adds nothing.
  if (onBytes && lastBytesTransferred < expectedSize) {
    onBytes(expectedSize - lastBytesTransferred);
  }
  // The digest is kept only after a successful copy, from what the transfer recorded in
  // copiedSource.
  if (digests) digests->Keep(source, copiedSource);
  return Ok();
}

Status CopyFileToFolder(const std::filesystem::path& source,
                        const std::filesystem::path& destination, SourceDigests* digests) {
  Result<platform::FileInfo> info = platform::Lstat(source);
  if (!info) return Fail(info.error());
  if (std::filesystem::path parent = destination.parent_path(); !parent.empty()) {
    if (Status made = platform::MakeDirs(parent); !made) return made;
  }
  auto size = static_cast<int64_t>(info->size);
  // No progress is reported here; the tree copy's large-file threshold alone decides whether the
  // cache is bypassed.
  return CopyOneFile(source, destination, size, size >= kLargeFileThreshold, nullptr, digests);
}

}  // namespace brevault::usb
