// The WinPE driver library: its folder, the tree shown to the front end, and how folder entries
// are listed and ordered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

// Entries visited by one tree listing, and examined by one import, at most.
inline constexpr size_t kMaxPEDriverEntries = 100000;

struct PEDriverNode {
  std::string name;
  bool isDirectory = false;
  std::string relativePath;            // from the library folder, parts joined with "/"
  std::vector<PEDriverNode> children;  // always present; [] for files and empty folders
};

void to_json(Json& json, const PEDriverNode& node);

// "PEDrivers" under the data root (not created here).
std::filesystem::path peDriversDirectory();

// One entry of a folder as the folder lists it; a symbolic link is never a folder here.
struct PEDriverDirEntry {
  std::string name;
  bool isDirectory = false;
};

// The entries of `folder` without "." and "..", in no particular order. The error is the system's
// own ("open <folder>: reason"); callers wrap it.
Result<std::vector<PEDriverDirEntry>> readPEDriverDirEntries(const std::filesystem::path& folder);

// Folders before files; within each group ascending by the lower-cased name (byte order).
void sortPEDriverEntries(std::vector<PEDriverDirEntry>& entries);

// Refusals common to listing, importing and deleting when the library folder is not a plain
// folder: "WinPE drivers directory %q is a symbolic link", "WinPE drivers path %q is not a
// directory". `exists` is false (and no error) when the folder is absent.
struct LibraryFolderState {
  bool exists = false;
};
Result<LibraryFolderState> inspectPEDriversDirectory(const std::filesystem::path& library);

}  // namespace brevault
