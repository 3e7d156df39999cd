// A full picture of a folder tree (kinds, file contents, link targets), to show that a refused
// operation changed nothing on disk; and small file helpers for arranging such trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace brevault::testing {

using DiskSnapshot = std::map<std::string, std::string>;

inline DiskSnapshot SnapshotTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  DiskSnapshot snapshot;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      snapshot[relative] = "link:" + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      snapshot[relative] = "dir";
    } else if (!fs::is_regular_file(status)) {
      snapshot[relative] = "special";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      snapshot[relative] = "file:" + content.str();
    }
  }
  return snapshot;
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace brevault::testing
