// Tools on files: read inside the workspace, the templates and the skill files; list folders
// there; write inside the workspace.
#pragma once

#include <vector>

#include "tools.h"

namespace brevault::worker {

std::vector<Tool> FileTools();

}  // namespace brevault::worker
