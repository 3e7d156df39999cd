// The worker's skill files: short guides the model reads with its "read" tool when a task needs
// them, written into the agent folder at start.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault::worker {

// Writes every skill file into `skillsDir` (created when missing).
Status WriteSkillFiles(const std::filesystem::path& skillsDir);

// One line per skill file: its full path and what it is about, for the system prompt.
std::string SkillIndex(const std::filesystem::path& skillsDir);

}  // namespace brevault::worker
