// Test helper: everything below a folder (kinds, permission bits, file contents, link targets),
// for checking that a refused or failed operation left the disk exactly as it was.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace brevault::library_testing {

inline std::string DescribeEntry(const std::filesystem::path& path, const struct stat& st) {
  std::string mode = std::to_string(st.st_mode & 07777);
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t size = readlink(path.c_str(), target, sizeof target);
    return "link " + std::string(target, size < 0 ? 0 : static_cast<size_t>(size));
  }
  if (S_ISDIR(st.st_mode)) return "dir " + mode;
  if (!S_ISREG(st.st_mode)) return "other " + mode;  // never opened: a FIFO would block
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return "file " + mode + " " + std::to_string(st.st_size) + " " + content.str();
}

// Relative path -> description; a missing folder is an empty map. Links are not followed.
inline std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return entries;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    entries[std::filesystem::relative(it->path(), root).string()] = DescribeEntry(it->path(), st);
  }
  return entries;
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

}  // namespace brevault::library_testing
