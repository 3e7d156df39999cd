#include "software/zip_entry.h"

#include <zip.h>

#include <fmt/format.h>

#include <memory>

namespace brevault {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string ArchiveError(zip_t* archive) { return zip_strerror(archive); }

}  // namespace

Result<std::string> ReadZipEntry(const std::filesystem::path& archive, std::string_view entry) {
  int openError = 0;
  std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &openError));
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail(fmt::format("open zip archive {}: {}", archive.string(), cause));
  }
  std::string name(entry);
  zip_int64_t index = zip_name_locate(zip.get(), name.c_str(), 0);
  if (index < 0) return Fail(fmt::format("zip entry {} not found", Quote(entry)));
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip.get(), index, 0, &stat) != 0) {
    return Fail(fmt::format("read zip entry {}: {}", Quote(entry), ArchiveError(zip.get())));
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), index, 0));
  if (!file) {
    return Fail(fmt::format("read zip entry {}: {}", Quote(entry), ArchiveError(zip.get())));
  }
  std::string bytes;
  if (stat.valid & ZIP_STAT_SIZE) bytes.reserve(stat.size);
  char buffer[65536];
  while (true) {
    zip_int64_t count = zip_fread(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      return Fail(
          fmt::format("read zip entry {}: {}", Quote(entry), zip_file_strerror(file.get())));
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

}  // namespace brevault
