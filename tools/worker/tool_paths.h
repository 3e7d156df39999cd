// Where the worker's file tools may reach: reading inside the workspace, the templates and its own
// skill files; writing inside the workspace only. Links are followed before the check, so a link
// that leads out is refused.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"
#include "worker_settings.h"

namespace brevault::worker {

// `path` is absolute, or relative to the workspace.
Result<std::filesystem::path> ReadablePath(const WorkerSettings& settings, const std::string& path);

// Whether a path ReadablePath gave lies in the templates folder, whose files hold passwords.
bool InTemplatesFolder(const WorkerSettings& settings, const std::filesystem::path& resolved);

// Creates the missing parent folders of a path that lies inside the workspace.
Result<std::filesystem::path> WritablePath(const WorkerSettings& settings, const std::string& path);

}  // namespace brevault::worker
