// Tools on the script library, through the bridge.
#pragma once

#include <vector>

#include "tools.h"

namespace brevault::worker {

std::vector<Tool> ScriptTools();

}  // namespace brevault::worker
