// Temporary folders named after the process that made them, and their removal once it has ended.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "platform/current_process.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"

namespace brevault::platform {

Result<std::filesystem::path> MakeOwnedTempDir(std::string_view prefix) {
  // The process id is followed by a dash, so RemoveEndedMakersTempFolders can cut the id back out
  // of the folder name.
  return MakeTempDir({}, fmt::format("{}{}-", prefix, CurrentProcessId()));
}

void RemoveEndedMakersTempFolders(std::string_view prefix,
                                  const std::function<bool(const std::filesystem::path&)>& inUse) {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) return;
  // Candidates are collected first and removed after the scan ends, so no folder is deleted while
  // the directory is still being iterated.
  std::vector<std::pair<std::filesystem::path, long>> leftovers;
  for (std::filesystem::directory_iterator entry(temp, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    // The id is the text up to the first dash after the prefix. For example, with prefix "bv-",
    // "bv-812-k3" gives 812. A name with no dash there is skipped by the check below.
    std::optional<long> maker = ParseProcessId(rest.substr(0, rest.find('-')));
    if (maker && rest.find('-') != std::string_view::npos && ProcessEnded(*maker)) {
      leftovers.emplace_back(entry->path(), *maker);
    }
  }
  for (const auto& [folder, maker] : leftovers) {
    // Another user's name-alike (or a link) in the shared folder is never touched.
    if (!IsOwnFolder(folder) || (inUse && inUse(folder))) continue;
    if (Status removed = RemoveTree(folder); !removed) {
      LogLine(fmt::format("clean-up: {}", removed.error().message()));
    } else {
      LogLine(fmt::format("clean-up: removed {} left by process {}", folder.string(), maker));
    }
  }
}

}  // namespace brevault::platform
