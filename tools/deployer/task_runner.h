// The engine's second mode, started once by the installed Windows (SetupComplete.cmd): runs the
// template's tasks in order and logs each one; a failed task does not stop the others.
#pragma once

#include <filesystem>

#include "engine_system.h"

namespace brevault::deployer {

// Runs the tasks of `runList` (tasks.json in the run folder). The exit code is 0 when every
// task succeeded.
int RunInstalledTasks(const EngineSystem& system, const std::filesystem::path& runList);

}  // namespace brevault::deployer
