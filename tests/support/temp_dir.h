// Test helpers: a temporary folder removed at the end, and a data home pointed at one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data_home.h"

namespace brevault::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brevault-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points the process's data home at a fresh folder for the lifetime of the object.
class ScopedDataHome {
 public:
  ScopedDataHome() { platform::SetDataHomeForTesting(dir_.path().string()); }
  ~ScopedDataHome() { platform::SetDataHomeForTesting(""); }
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path root() const { return dir_.path() / "Brevault"; }

 private:
  TempDir dir_;
};

// The temporary files of atomic writes of `record` still beside it.
inline std::vector<std::string> TemporaryFilesOf(const std::filesystem::path& record) {
  std::vector<std::string> found;
  std::string prefix = record.filename().string() + ".tmp";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(record.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(prefix)) {
      found.push_back(entry.path().filename().string());
    }
  }
  return found;
}

}  // namespace brevault::testing
