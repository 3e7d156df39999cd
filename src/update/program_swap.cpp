#include "update/program_swap.h"

#include <fmt/format.h>

#include "common/log.h"
#include "platform/current_process.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

std::filesystem::path Sibling(const std::filesystem::path& executable, std::string_view suffix) {
  return executable.parent_path() / fmt::format(".{}.{}", executable.filename().string(), suffix);
}

// Removes a name that may or may not be there.
void RemoveIfPresent(const std::filesystem::path& path) {
  Status removed = platform::RemoveEntry(path);
  if (!removed && !IsNotExist(removed.error())) LogLine(removed.error().message());
}

// The old program back under its own name; `cause` is why it had to come back.
Status PutBack(const ProgramFiles& files, const Error& cause) {
  Status restored = platform::Rename(files.previous, files.executable);
  if (restored) restored = platform::SyncDirectory(files.executable.parent_path());
  if (!restored) {
    return Fail(Error::Join(
        {cause, Error::Wrap("failed to put the previous program back", restored.error())}));
  }
  return Fail(cause);
}

}  // namespace

ProgramFiles ProgramFilesFor(const std::filesystem::path& executable) {
  return {executable, Sibling(executable, "update"), Sibling(executable, "previous"),
          Sibling(executable, "swap")};
}

Status SwapInAndRun(const ProgramFiles& files, const std::vector<std::string>& args) {
  // Left by a restart that was cut short; a hard link needs the names free.
  RemoveIfPresent(files.previous);
  RemoveIfPresent(files.swap);
  if (Status kept = platform::HardLink(files.executable, files.previous); !kept) {
    return Fail("failed to keep the running program", kept.error());
  }
  // The update keeps its own name, so a restart that fails can be tried again.
  if (Status linked = platform::HardLink(files.ready, files.swap); !linked) {
    RemoveIfPresent(files.previous);
    return Fail("failed to stage the update", linked.error());
  }
  if (Status replaced = platform::Rename(files.swap, files.executable); !replaced) {
    RemoveIfPresent(files.swap);
    RemoveIfPresent(files.previous);
    return Fail("failed to replace the program", replaced.error());
  }
  if (Status synced = platform::SyncDirectory(files.executable.parent_path()); !synced) {
    return PutBack(files, Error::Wrap("failed to replace the program", synced.error()));
  }
  Status ran = platform::ExecProgram(files.executable, args);
  return PutBack(files, Error::Wrap("failed to start the update", ran.error()));
}

void RemoveRestartLeftovers(const ProgramFiles& files) {
  RemoveIfPresent(files.previous);
  RemoveIfPresent(files.swap);
  Result<bool> same = platform::IsSameFile(files.ready, files.executable);
  if (same && *same) RemoveIfPresent(files.ready);
}

}  // namespace brevault
