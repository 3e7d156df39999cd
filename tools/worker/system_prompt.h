// What the model is told about itself, its tools and its skill files.
#pragma once

#include <string>

#include "worker_settings.h"

namespace brevault::worker {

std::string SystemPrompt(const WorkerSettings& settings);

}  // namespace brevault::worker
