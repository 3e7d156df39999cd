// The run list of a template: what the installed system runs on its first start, in order, with
// the files it needs. The engine copies those files from the data partition's Softwares folder
// into the run folder (W:\Brevault) and writes the list there as tasks.json.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "library/scripts_model.h"
#include "library/templates_model.h"
#include "software/downloaded_records.h"

namespace brevault::deployer {

// Paths are relative to the run folder, with forward slashes.
struct RunTask {
  std::string kind{};   // "software" or "script"
  std::string label{};  // what the log calls the task
  // Software, and the installer of an autoSoftwareInstall script.
  std::string packageId{}, version{};
  std::string installer{};  // "Software/<installerPath>" or "Software/<asset location>"
  std::string sha256{};     // the download record's hash; empty for a script's installer
  // Scripts.
  std::string scriptId{}, scriptName{};
  bool autoSoftwareInstall = false;
  std::string script{};       // "Scripts/<script id>.ps1"; empty when autoSoftwareInstall
  std::string assetFolder{};  // "Software/custom/<script name>", where the script runs

  bool operator==(const RunTask&) const = default;
};

struct RunList {
  std::string templateName;
  std::vector<RunTask> tasks;
};

// Dependencies nest at most this deep below a package.
inline constexpr int kMaxDependencyNesting = 8;

// The template's tasks in order, once its task sequence passes the library's own check. Each
// software task comes after its dependencies (theirs first); an installer runs once, the first
// time it is needed (installer paths compared without regard to case), so a dependency shared by
// several packages, or a package that was already a dependency, is not repeated. Refused: a
// package without a completed record, a dependency without an installer, an installer path that
// leaves Softwares, a dependency cycle or nesting deeper than kMaxDependencyNesting, and an
// autoSoftwareInstall script without exactly one .exe or .msi asset.
Result<std::vector<RunTask>> OrderRunTasks(const Template& record,
                                           const std::vector<Script>& scripts,
                                           const std::vector<DownloadedSoftwareRecord>& downloads);

// The files the tasks need, relative to Softwares with forward slashes: every installer and all
// asset files of every script task. Sorted, each once.
std::vector<std::string> FilesToCopy(const std::vector<RunTask>& tasks,
                                     const std::vector<Script>& scripts);

// Whether every one of `files` (from FilesToCopy) is a regular file under `softwares`; the error
// lists each missing one with the task that needs it.
Status CheckRunFiles(const std::vector<RunTask>& tasks, const std::vector<std::string>& files,
                     const std::filesystem::path& softwares);

// A task in tasks.json: every field under its own name. Reading matches keys without regard to
// case, ignores unknown keys and reads a missing or null value as empty.
void to_json(Json& json, const RunTask& task);
void from_json(const Json& json, RunTask& task);

// tasks.json: two-space indent, keys in lower camel case.
std::string SerializeRunTasks(const std::string& templateName, const std::vector<RunTask>& tasks);

// Reads tasks.json, ignoring unknown keys. Refused: a task of another kind, a task without the
// file it runs, a path that is not inside its folder of the run folder, a malformed hash.
Result<RunList> ParseRunTasks(std::string_view text);

}  // namespace brevault::deployer
