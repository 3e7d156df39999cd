// Virtual USB sticks for tests: a folder of drive descriptions, each backed by a sparse disk
// image, and a checksum of an image that reads only its data (holes are zeros by definition), so
// a test can show that a refused flash left a multi-gigabyte image bit for bit unchanged.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "support/disk_snapshot.h"

namespace brevault::testing {

struct VirtualStick {
  std::string file = "stick";  // <file>.json and <file>.img
  std::string vendor = "Brevault";
  std::string product = "Virtual Stick";
  std::string serial = "BV0001";
  std::string uniqueId = "";
  int64_t sizeBytes = 3LL << 30;
};

// Writes `<dir>/<file>.json` and a sparse `<dir>/<file>.img` whose first and last MiB hold a
// pattern (an old partition table and data a wipe would destroy). Returns the image path.
inline std::filesystem::path AddVirtualStick(const std::filesystem::path& dir,
                                             const VirtualStick& stick) {
  std::filesystem::create_directories(dir);
  std::filesystem::path image = dir / (stick.file + ".img");
  WriteText(dir / (stick.file + ".json"), Json{{"image", stick.file + ".img"},
                                               {"vendor", stick.vendor},
                                               {"product", stick.product},
                                               {"serial", stick.serial},
                                               {"uniqueId", stick.uniqueId}}
                                              .dump());
  int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return image;
  std::string pattern(1 << 20, '\0');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + 3);
  (void)!::pwrite(fd, pattern.data(), pattern.size(), 0);
  (void)!::pwrite(fd, pattern.data(), pattern.size(), stick.sizeBytes - pattern.size());
  (void)!::ftruncate(fd, stick.sizeBytes);
  ::close(fd);
  return image;
}

// SHA-256 over the size and every data extent (offset and bytes) of a sparse file.
inline std::string SparseChecksum(const std::filesystem::path& image) {
  int fd = ::open(image.c_str(), O_RDONLY);
  if (fd < 0) return "unreadable";
  Sha256Hasher hasher;
  auto add = [&hasher](const void* data, size_t size) {
    hasher.Update(std::string_view(static_cast<const char*>(data), size));
  };
  off_t size = ::lseek(fd, 0, SEEK_END);
  add(&size, sizeof size);
  std::vector<char> buffer(1 << 20);
  for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0 && data < size;
       data = ::lseek(fd, data, SEEK_DATA)) {
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    add(&data, sizeof data);
    for (off_t at = data; at < hole;) {
      ssize_t got = ::pread(fd, buffer.data(), std::min<off_t>(buffer.size(), hole - at), at);
      if (got <= 0) break;
      add(buffer.data(), got);
      at += got;
    }
    data = hole;
  }
  ::close(fd);
  return HexLower(hasher.Final());
}

}  // namespace brevault::testing
