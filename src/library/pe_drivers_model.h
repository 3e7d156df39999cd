// The WinPE driver library: its folder, the tree shown to the front end, and how folder entries
// are listed and ordered.
#pragma once

#include <filesystem>

#include "common/error.h"
#include "common/file_tree.h"

namespace brevault {

// The tree of the library as the front end shows it.
using PEDriverNode = FileTreeNode;

// "PEDrivers" under the data root (not created here).
std::filesystem::path peDriversDirectory();

// Refusals common to listing, importing and deleting when the library folder is not a plain
// folder: "WinPE drivers directory %q is a symbolic link", "WinPE drivers path %q is not a
// directory". `exists` is false (and no error) when the folder is absent.
struct LibraryFolderState {
  bool exists = false;
};
Result<LibraryFolderState> inspectPEDriversDirectory(const std::filesystem::path& library);

}  // namespace brevault
