// The all-or-nothing import of WinPE drivers: validation of the whole selection first, then
// copies into a staging folder beside the library, then one rename per item.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault {

struct App;

// One validated import item.
struct plannedPEDriverImport {
  std::string sourcePath;       // the absolute path as selected
  std::string destinationName;  // its last element, the name in the library
  bool isDirectory = false;
};

// Validates the selection (paths already trimmed, none empty) against `library`, in the given
// order, and returns the plan or the first failure. Reads only.
Result<std::vector<plannedPEDriverImport>> planPEDriverImport(
    const std::filesystem::path& library, const std::vector<std::string>& paths);

// Called before each item is moved from the staging folder into the library; tests use it to
// make a move fail half-way.
using BeforePEDriverMove = std::function<void(size_t index, const plannedPEDriverImport& item)>;

// Copies the planned items into a fresh "pedrivers-import-*" folder in `dataRoot`, then renames
// them into `library` in plan order without ever replacing an entry. A failed move removes what
// this import already moved; the staging folder is removed on every way out, and a library folder
// created by this import is removed again when the import fails.
Status copyPlannedPEDrivers(const std::filesystem::path& dataRoot,
                            const std::filesystem::path& library,
                            const std::vector<plannedPEDriverImport>& items,
                            const BeforePEDriverMove& beforeMove = {});

// ImportPEDrivers with a hook before each move.
Status importPEDrivers(App& app, const std::vector<std::string>& paths,
                       const BeforePEDriverMove& beforeMove);

}  // namespace brevault
