// The check of a task sequence against the scripts and the completed downloads it may name,
// wherever those come from: the data root's library, or the copy on a flashed stick.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "library/templates_model.h"

namespace brevault {

using IdSet = std::set<std::string, std::less<>>;

// Each loader runs at most once per check, and only when an item needs it.
struct TaskSequenceSources {
  std::function<Result<IdSet>()> scriptIds;
  // Package ids of top-level records whose download completed.
  std::function<Result<IdSet>()> completedPackageIds;
};

// A copy with "type", "packageId" and "scriptId" of every item trimmed of white space.
std::vector<TemplateTask> normalizeTaskSequence(const std::vector<TemplateTask>& tasks);

// Checks the items in order and returns the first failure: "script %q no longer exists",
// "software package %q is not currently downloaded", and the shape and duplicate rules.
Status checkTaskSequenceAgainst(const std::vector<TemplateTask>& tasks,
                                const TaskSequenceSources& sources);

}  // namespace brevault
