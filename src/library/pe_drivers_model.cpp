#include "library/pe_drivers_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/data_layout.h"
#include "common/fs.h"
#include "common/text.h"

namespace brevault {

void to_json(Json& json, const PEDriverNode& node) {
  json = Json::object();
  json["name"] = node.name;
  json["isDirectory"] = node.isDirectory;
  json["relativePath"] = node.relativePath;
  json["children"] = Json::array();
  for (const PEDriverNode& child : node.children) json["children"].push_back(child);
}

fs::path peDriversDirectory() { return DataRoot() / "PEDrivers"; }

Result<std::vector<PEDriverDirEntry>> readPEDriverDirEntries(const fs::path& folder) {
  DIR* stream = opendir(folder.c_str());
  if (!stream) return Fail(SystemError("open", folder.string(), errno));
  std::vector<PEDriverDirEntry> entries;
  while (true) {
    errno = 0;
    dirent* entry = readdir(stream);
    if (!entry) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDirectory = fstatat(dirfd(stream), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(st.st_mode);
    }
    entries.push_back({entry->d_name, isDirectory});
  }
  int readError = errno;
  closedir(stream);
  if (readError != 0) return Fail(SystemError("readdir", folder.string(), readError));
  return entries;
}

void sortPEDriverEntries(std::vector<PEDriverDirEntry>& entries) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) keys.emplace_back(ToLowerAscii(entries[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool aDir = entries[a.second].isDirectory, bDir = entries[b.second].isDirectory;
    if (aDir != bDir) return aDir;
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].name < entries[b.second].name;  // a stable order for "A" and "a"
  });
  std::vector<PEDriverDirEntry> sorted;
  sorted.reserve(entries.size());
  for (const auto& key : keys) sorted.push_back(std::move(entries[key.second]));
  entries = std::move(sorted);
}

Result<LibraryFolderState> inspectPEDriversDirectory(const fs::path& library) {
  Result<FileInfo> info = Lstat(library);
  if (!info) {
    if (IsNotExist(info.error())) return LibraryFolderState{false};
    return Fail("failed to inspect the WinPE drivers directory", info.error());
  }
  if (info->kind == FileKind::kSymlink) {
    return Fail(
        fmt::format("WinPE drivers directory {} is a symbolic link", Quote(library.string())));
  }
  if (info->kind != FileKind::kDirectory) {
    return Fail(fmt::format("WinPE drivers path {} is not a directory", Quote(library.string())));
  }
  return LibraryFolderState{true};
}

}  // namespace brevault
