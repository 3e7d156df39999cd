// The task sequence of a template: its normal form and its check against the script library and
// the completed downloads.
#pragma once

#include <vector>

#include "common/error.h"
#include "library/task_sequence_check.h"
#include "library/templates_model.h"

namespace brevault {

struct App;

// Checks the items in order and returns the first failure. The script library is read (under
// `scriptsMu`) only when a script item needs it, the download records (under
// `downloadedSoftwareRecordsMu`) only when a software item does; each lock is held just for its
// read, never both at once.
Status checkTaskSequence(App& app, const std::vector<TemplateTask>& tasks);

}  // namespace brevault
