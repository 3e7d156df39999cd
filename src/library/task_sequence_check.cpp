/*
 * Checks a template's task sequence item by item and stops at the first item that breaks a rule.
 * checkTaskSequenceAgainst chooses a checker by the item's type and passes one CheckState through
 * every call. That shared state catches duplicates across the whole sequence. It also means each
 * loader in TaskSequenceSources is called at most once, when the first item of its kind needs it.
 * normalizeTaskSequence is a separate step; the template changes trim the items with it before
 * running the check.
 */
#include "library/task_sequence_check.h"

#include <optional>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault {

namespace {

// What the check has seen and loaded so far.
struct CheckState {
  // The ids already met, one set per kind, so a second item with the same id fails; ids compare
  // byte for byte.
  IdSet seenScripts;
  IdSet seenPackages;
  // Both stay empty until the first item that needs them, then are loaded once and reused for
  // every later item of that kind.
  std::optional<IdSet> scriptIds;
  std::optional<IdSet> completedPackages;
};

Status CheckScriptItem(const TaskSequenceSources& sources, const TemplateTask& task,
                       size_t position, CheckState& state) {
  if (task.scriptId.empty()) {
    return Fail(fmt::format("task sequence item {} has no script id", position));
  }
  if (!task.packageId.empty()) {
    return Fail(fmt::format("task sequence item {} has both a script id and a software package id",
                            position));
  }
  // The duplicate rule runs before the load, so a repeated id fails without reading any source.
  if (!state.seenScripts.insert(task.scriptId).second) {
    return Fail(
        fmt::format("script {} appears more than once in the task sequence", Quote(task.scriptId)));
  }
  // A loader failure ends the whole check with the loader's own error.
  if (!state.scriptIds) {
    Result<IdSet> ids = sources.scriptIds();
    if (!ids) return Fail(ids.error());
    state.scriptIds = std::move(*ids);
  }
  if (!state.scriptIds->contains(task.scriptId)) {
    return Fail(fmt::format("script {} no longer exists", Quote(task.scriptId)));
  }
  return Ok();
}

Status CheckSoftwareItem(const TaskSequenceSources& sources, const TemplateTask& task,
                         size_t position, CheckState& state) {
  if (task.packageId.empty()) {
    return Fail(fmt::format("task sequence item {} has no software package id", position));
  }
  if (!task.scriptId.empty()) {
    return Fail(fmt::format("task sequence item {} has both a software package id and a script id",
                            position));
  }
  if (!state.seenPackages.insert(task.packageId).second) {
    return Fail(fmt::format("software package {} appears more than once in the task sequence",
                            Quote(task.packageId)));
  }
  if (!state.completedPackages) {
    Result<IdSet> ids = sources.completedPackageIds();
    if (!ids) return Fail(ids.error());
    state.completedPackages = std::move(*ids);
  }
  if (!state.completedPackages->contains(task.packageId)) {
    return Fail(
        fmt::format("software package {} is not currently downloaded", Quote(task.packageId)));
  }
  return Ok();
}

}  // namespace

std::vector<TemplateTask> normalizeTaskSequence(const std::vector<TemplateTask>& tasks) {
  std::vector<TemplateTask> normalized;
  normalized.reserve(tasks.size());
  for (const TemplateTask& task : tasks) {
    normalized.push_back({std::string(TrimSpace(task.type)), std::string(TrimSpace(task.packageId)),
                          std::string(TrimSpace(task.scriptId))});
  }
  return normalized;
}

Status checkTaskSequenceAgainst(const std::vector<TemplateTask>& tasks,
                                const TaskSequenceSources& sources) {
  CheckState state;
  // Example: [script A, software P, script A] loads the script ids at item 0 and the package ids
  // at item 1, then fails at item 2 on the duplicate.
  for (size_t position = 0; position < tasks.size(); ++position) {
    const TemplateTask& task = tasks[position];
    Status checked;
    // Types match exactly after trimming, so "Script" is unsupported; positions in messages are
    // zero-based, so the third item is "item 2".
    if (task.type == "script") {
      checked = CheckScriptItem(sources, task, position, state);
    } else if (task.type == "software") {
      checked = CheckSoftwareItem(sources, task, position, state);
    } else {
      checked = Fail(
          fmt::format("task sequence item {} has unsupported type {}", position, Quote(task.type)));
    }
    if (!checked) return checked;
  }
  return Ok();
}

}  // namespace brevault
