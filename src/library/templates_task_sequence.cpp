/*
 * Ties the task-sequence check to the app's own stores. The two lambdas capture `app` by reference
 * and load the script ids and the completed package ids. Each load holds its own mutex for that
 * read only.
 */
#include "library/templates_task_sequence.h"

#include <mutex>

#include "app/app.h"
#include "library/scripts_store.h"
#include "library/task_sequence_check.h"
#include "software/downloaded_records.h"

namespace brevault {

namespace {

Result<IdSet> LoadScriptIds(App& app) {
  std::lock_guard lock(app.library.scriptsMu);
  // scriptsFilePath creates the Softwares folder when it is missing, so checking a script item can
  // create it.
  Result<std::filesystem::path> path = scriptsFilePath();
  if (!path) return Fail(path.error());
  Result<std::vector<Script>> scripts = readScriptsFile(*path);
  if (!scripts) return Fail(scripts.error());
  IdSet ids;
  for (const Script& script : *scripts) ids.insert(script.id);
  return ids;
}

Result<IdSet> LoadCompletedPackageIds(App& app) {
  std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
  auto records = readDownloadedSoftwareRecordsUnlocked();
  // Only a failed records read gets this prefix; the id set itself comes from completedPackageIds.
  if (!records) return Fail("failed to read downloaded software records", records.error());
  return completedPackageIds(*records);
}

}  // namespace

Status checkTaskSequence(App& app, const std::vector<TemplateTask>& tasks) {
  return checkTaskSequenceAgainst(tasks, {[&app] { return LoadScriptIds(app); },
                                          [&app] { return LoadCompletedPackageIds(app); }});
}

}  // namespace brevault
