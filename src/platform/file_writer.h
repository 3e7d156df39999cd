// A file written piece by piece as data arrives (a download), created or truncated on open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brevault::platform {

class FileWriter {
 public:
  FileWriter() = default;
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // "open <path>: reason".
  Status Create(const std::filesystem::path& path, uint32_t mode = 0644);
  // Writes all of `data` ("write <path>: reason").
  Status Write(std::string_view data);
  // "close <path>: reason"; nothing when not open.
  Status Close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace brevault::platform
