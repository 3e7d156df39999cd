// What a flash or read-back that was killed mid-way leaves on the machine, taken down at the
// next start. Everything made for a disk carries the id of the process that made it (in its name,
// or for a loop device in the name field the kernel keeps with it), so only what an ended process
// made is ever touched: a running Brevault keeps its own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/error.h"

namespace brevault::platform {

// The process id a name carries: plain decimal digits, no sign, no leading zero.
std::optional<long> ParseProcessId(std::string_view digits);

// Whether the process `processId` has ended (no process has that id now).
bool ProcessEnded(long processId);

// Whether the maker of a leftover has ended. Asked at start-up, where nothing carries our own id
// yet: a thing that does was made by an earlier process that had the same id.
bool MakerEnded(long processId);

// Whether the entry `path` of a folder every user may write to (the system's temporary folder) is
// one to take down: a folder of our own user itself (never a link, never another user's), or a
// mount point whose FUSE daemon has gone (it no longer answers).
bool IsOwnFolder(const std::filesystem::path& path);

// Makes a folder `<prefix><process id>-<random digits>` (0700) in the system's temporary folder,
// so a later RemoveEndedMakersTempFolders can tell whether its maker still runs.
Result<std::filesystem::path> MakeOwnedTempDir(std::string_view prefix);

// Removes the folders MakeOwnedTempDir(`prefix`) made in the system's temporary folder whose maker
// has ended (killed before it could remove its own), each logged; those of running processes stay,
// and so do those `inUse` names (e.g. a mount another program still holds there).
void RemoveEndedMakersTempFolders(
    std::string_view prefix,
    const std::function<bool(const std::filesystem::path&)>& inUse = nullptr);

// Detaches the loop devices of virtual drives and removes the automount rules that ended
// processes left, each logged. Mount folders must be taken down first: a loop device with a
// mounted partition stays. Failures are logged.
void CleanUpLeftoverDisks();

}  // namespace brevault::platform
