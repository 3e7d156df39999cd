/*
 * Extracts one named member of a ZIP archive to a file with libzip, enforcing a byte limit. The
 * archive is opened read-only and the entry is found by name; its declared size is checked before
 * the target exists, then bytes are copied in 64 KiB chunks while the running total is checked
 * again. The archive and member handles close through unique_ptr deleters in reverse declaration
 * order, so the member is closed before the archive is discarded.
 */
#include "software/zip_entry.h"

#include <zip.h>

#include <fmt/format.h>

#include <memory>

#include "platform/file_writer.h"

namespace brevault {

namespace {

struct ArchiveCloser {
  // zip_discard frees the archive without writing anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Result<Archive> OpenArchive(const std::filesystem::path& archive) {
  int openError = 0;
  Archive zip(zip_open(archive.c_str(), ZIP_RDONLY, &openError));
  if (zip) return zip;
  zip_error_t error;
  // zip_open gives only a numeric code; the zip_error_t turns it into a message and is then
  // released.
  zip_error_init_with_code(&error, openError);
  std::string cause = zip_error_strerror(&error);
  zip_error_fini(&error);
  return Fail(fmt::format("open zip archive {}: {}", archive.string(), cause));
}

Error TooLarge(std::string_view entry, uint64_t maxBytes) {
  return Error(fmt::format("zip entry {} is larger than {} bytes", Quote(entry), maxBytes));
}

}  // namespace

Status ExtractZipEntry(const std::filesystem::path& archive, std::string_view entry,
                       const std::filesystem::path& target, uint64_t maxBytes) {
  Result<Archive> zip = OpenArchive(archive);
  if (!zip) return Fail(zip.error());
  std::string name(entry);
  // Flags 0 mean an exact, case-sensitive match on the full stored name.
  zip_int64_t index = zip_name_locate(zip->get(), name.c_str(), 0);
  if (index < 0) return Fail(fmt::format("zip entry {} not found", Quote(entry)));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip->get(), index, 0, &stat) != 0) {
    return Fail(fmt::format("read zip entry {}: {}", Quote(entry), zip_strerror(zip->get())));
  }
  // The declared size is the archive's word only; it is checked first and the bytes again below.
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > maxBytes) return Fail(TooLarge(entry, maxBytes));
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip->get(), index, 0));
  if (!file) {
    return Fail(fmt::format("read zip entry {}: {}", Quote(entry), zip_strerror(zip->get())));
  }
  // The target is created only after the name and declared size pass, so those failures leave no
  // file behind.
  platform::FileWriter out;
  if (Status created = out.Create(target); !created) return created;
  uint64_t written = 0;
  char buffer[65536];
  while (true) {
    zip_int64_t count = zip_fread(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      return Fail(
          fmt::format("read zip entry {}: {}", Quote(entry), zip_file_strerror(file.get())));
    }
    if (count == 0) break;
    written += static_cast<uint64_t>(count);
    // Checked before writing the chunk: with a 100000-byte limit, the second 65536-byte read makes
    // 131072 and fails, leaving the first 65536 bytes in the target.
    if (written > maxBytes) return Fail(TooLarge(entry, maxBytes));
    if (Status stored = out.Write({buffer, static_cast<size_t>(count)}); !stored) return stored;
  }
  // Close's status is returned so a failure when finishing the file is reported as well.
  return out.Close();
}

}  // namespace brevault
