// What the engine leaves in the applied image for the installed system's first start: the run
// folder with the template's files and the command that starts the engine's second mode once.
#pragma once

#include <filesystem>
#include <string>

namespace brevault::deployer {

// The run folder below the Windows volume's root ("W:\Brevault" now, C:\Brevault later).
inline constexpr const char* kRunFolderName = "Brevault";
inline constexpr const char* kRunListName = "tasks.json";

// Windows runs Setup\Scripts\SetupComplete.cmd once, before the first sign-in, as the system
// account. It removes the answer file (it holds the accounts' passwords), runs the tasks, then
// removes the installers and scripts; the logs stay in the run folder.
std::string SetupCompleteScript();

// Where the answer file goes below the Windows volume's root.
std::filesystem::path UnattendPath(const std::filesystem::path& windowsRoot);
std::filesystem::path SetupCompletePath(const std::filesystem::path& windowsRoot);

}  // namespace brevault::deployer
