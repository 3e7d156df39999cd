/*
 * Turns a template's task sequence into a flat ordered list of RunTask records, works out the
 * files those tasks need, and moves the list to and from JSON text. OrderRunTasks walks the
 * sequence. It expands each software package depth-first through AddPackage and AddSoftware into
 * an Ordering, whose set of lower-cased installer paths lets each installer appear once. It builds
 * script tasks through ScriptTask. FilesToCopy and CheckRunFiles work on the finished list.
 * ParseRunTasks re-checks every path of every task with CheckParsedTask after reading, because the
 * text need not come from OrderRunTasks.
 */
#include "run_tasks.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "common/json.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "library/task_sequence_check.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSoftwareFolder = "Software";
constexpr std::string_view kScriptsFolder = "Scripts";

// Positions count from 1, so the third task reads "task 3 (...)" with its quoted label.
std::string Described(const RunTask& task, size_t position) {
  return fmt::format("task {} ({})", position, Quote(task.label));
}

// --- ordering ---------------------------------------------------------------------------------

struct Ordering {
  // Tasks in run order; each software task is appended only after all of its dependencies.
  std::vector<RunTask> tasks;
  std::set<std::string> installed;  // lower-cased clean installer paths, in the run folder
};

// The run-folder path of a file that lies at `location` under Softwares.
Result<std::string> RunFolderPath(std::string_view location) {
  // Example: location "tools/setup.exe" gives "Software/tools/setup.exe". A location for which
  // EntryInsideBase yields nothing is refused.
  std::optional<std::string> clean = EntryInsideBase(location);
  if (!clean) return Fail(fmt::format("path {} is not inside Softwares", Quote(location)));
  return fmt::format("{}/{}", kSoftwareFolder, *clean);
}

RunTask SoftwareTask(const DownloadedSoftwareRecord& record, std::string installer) {
  // The label falls back to the package id when the record has no name. The record's hash travels
  // with the task so RunInstaller can verify the installer before running it.
  return {.kind = "software",
          .label = record.name.empty() ? record.packageId : record.name,
          .packageId = record.packageId,
          .version = record.version,
          .installer = std::move(installer),
          .sha256 = record.installerHash};
}

// Adds `record` after its dependencies unless its installer already runs. `chain` holds the
// installers of the packages waiting for it; `owner` is the template's package, for messages.
Status AddSoftware(const DownloadedSoftwareRecord& record, const std::string& owner,
                   std::vector<std::string>& chain, Ordering& ordering) {
  // AddPackage tests the top-level record itself, so this message only fires for dependencies.
  if (record.installerPath.empty()) {
    return Fail(fmt::format("dependency {} of software package {} has no installer",
                            Quote(record.packageId), Quote(owner)));
  }
  Result<std::string> installer = RunFolderPath(record.installerPath);
  if (!installer) {
    return Fail(fmt::format("software package {}", Quote(record.packageId)), installer.error());
  }
  // Lower-cased, so "Software/A/Setup.exe" and "software/a/setup.exe" count as the same installer.
  std::string key = ToLowerAscii(*installer);
  // Already placed, earlier in the sequence or as another package's dependency, so it is added
  // once, at its first need.
  if (ordering.installed.contains(key)) return Ok();
  // Cycles are found by installer path, not package id: a key still on the chain means the walk
  // came back into a package whose dependencies are unfinished.
  if (std::ranges::find(chain, key) != chain.end()) {
    return Fail(fmt::format("software package {} has a dependency cycle through {}", Quote(owner),
                            Quote(record.packageId)));
  }
  // The chain's size is the record's depth below the template's package: the package itself is at
  // 0 and its direct dependencies at 1. With the limit at 8, a record at depth 8 is accepted and
  // one at depth 9 is refused.
  if (chain.size() > static_cast<size_t>(kMaxDependencyNesting)) {
    return Fail(fmt::format("software package {} has dependencies nested deeper than {} levels",
                            Quote(owner), kMaxDependencyNesting));
  }
  // Pushed before recursing so every descendant sees this package as pending.
  chain.push_back(key);
  for (const DownloadedSoftwareRecord& dependency :
       record.dependencies.value_or(std::vector<DownloadedSoftwareRecord>{})) {
    if (Status added = AddSoftware(dependency, owner, chain, ordering); !added) return added;
  }
  chain.pop_back();
  // Inserted and appended only after every dependency has returned, which puts all of them earlier
  // in tasks.
  ordering.installed.insert(key);
  ordering.tasks.push_back(SoftwareTask(record, std::move(*installer)));
  return Ok();
}

Status AddPackage(const std::vector<DownloadedSoftwareRecord>& downloads,
                  const std::string& packageId, Ordering& ordering) {
  // Only a record with completed status counts; the first match in downloads order wins.
  auto record = std::ranges::find_if(downloads, [&](const DownloadedSoftwareRecord& candidate) {
    return candidate.packageId == packageId && candidate.status == kDownloadStatusCompleted;
  });
  if (record == downloads.end()) {
    return Fail(fmt::format("software package {} is not currently downloaded", Quote(packageId)));
  }
  if (record->installerPath.empty()) {
    return Fail(fmt::format("software package {} has no installer", Quote(packageId)));
  }
  // Each top-level package starts a fresh chain, while installed is shared by the whole template,
  // which is what stops shared dependencies from repeating.
  std::vector<std::string> chain;
  return AddSoftware(*record, packageId, chain, ordering);
}

const Script* FindScript(const std::vector<Script>& scripts, std::string_view id) {
  auto found = std::ranges::find_if(scripts, [&](const Script& script) { return script.id == id; });
  return found == scripts.end() ? nullptr : &*found;
}

// Every asset must lie in the script's own folder, where the script runs.
Status CheckAssets(const Script& script) {
  // Lower-cased with a trailing slash. For a script named "Office" this is "custom/office/": asset
  // "Custom/Office/setup.exe" passes, while "custom/OfficeOld/x.exe" fails at the slash.
  std::string folder = ToLowerAscii("custom/" + script.name + "/");
  for (const ScriptAsset& asset : script.assets) {
    std::optional<std::string> clean = EntryInsideBase(asset.location);
    if (!clean || !ToLowerAscii(*clean).starts_with(folder)) {
      return Fail(fmt::format("script {} has asset {} outside its folder Softwares/custom/{}",
                              Quote(script.name), Quote(asset.location), script.name));
    }
  }
  return Ok();
}

// The one .exe or .msi asset an autoSoftwareInstall script installs.
Result<std::string> ScriptInstaller(const Script& script) {
  std::vector<const ScriptAsset*> installers;
  for (const ScriptAsset& asset : script.assets) {
    // Extensions are compared ignoring case, so "Setup.MSI" counts.
    if (EndsWithIgnoreCase(asset.location, ".exe") || EndsWithIgnoreCase(asset.location, ".msi")) {
      installers.push_back(&asset);
    }
  }
  // Zero or several installers are both refused; two .exe assets give "has 2 .exe or .msi assets".
  if (installers.size() != 1) {
    return Fail(
        fmt::format("script {} installs software but has {} .exe or .msi assets; it needs "
                    "exactly one",
                    Quote(script.name), installers.size()));
  }
  return RunFolderPath(installers.front()->location);
}

Result<RunTask> ScriptTask(const Script& script) {
  // The name and id become a folder name and a file name in the run folder, so both must pass
  // IsPlainLocalName before the paths below are built from them.
  if (!IsPlainLocalName(script.name)) {
    return Fail(
        fmt::format("script {} has a name that cannot be a folder name", Quote(script.name)));
  }
  if (!IsPlainLocalName(script.id)) {
    return Fail(fmt::format("script {} has an id that cannot be a file name", Quote(script.name)));
  }
  if (Status assets = CheckAssets(script); !assets) return Fail(assets.error());
  RunTask task{.kind = "script",
               .label = script.name,
               .scriptId = script.id,
               .scriptName = script.name,
               .autoSoftwareInstall = script.autoSoftwareInstall,
               .assetFolder = fmt::format("{}/custom/{}", kSoftwareFolder, script.name)};
  // A plain script runs "Scripts/<id>.ps1". An autoSoftwareInstall script leaves script empty and
  // runs its installer asset instead, with no sha256 to check.
  if (!script.autoSoftwareInstall) {
    task.script = fmt::format("{}/{}.ps1", kScriptsFolder, script.id);
    return task;
  }
  Result<std::string> installer = ScriptInstaller(script);
  if (!installer) return Fail(installer.error());
  task.installer = std::move(*installer);
  return task;
}

// What is wrong with a needed file that is not a regular file.
std::string Problem(const Result<platform::FileInfo>& info) {
  // A successful Lstat here means the entry exists but is something else, such as a folder or a
  // link.
  if (info) return "which is not a regular file";
  if (IsNotExist(info.error())) return "which is missing";
  return "which cannot be inspected: " + info.error().message();
}

// --- the file ---------------------------------------------------------------------------------

// Whether `path` names an entry inside `folder` of the run folder, never climbing out of it.
bool InsideFolder(std::string_view path, std::string_view folder) {
  std::optional<std::string> clean = EntryInsideBase(path);
  // The added "/" demands an entry below the folder, with case ignored on both sides. With folder
  // "Software", "software/a.exe" passes, but "Software" alone and "SoftwareX/a.exe" fail.
  return clean && ToLowerAscii(*clean).starts_with(ToLowerAscii(folder) + "/");
}

bool IsSha256Text(std::string_view text) {
  // Exactly 64 hex digits in either case; RunInstaller compares the digest ignoring case.
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Status CheckPath(const RunTask& task, size_t position, std::string_view what, std::string_view path,
                 std::string_view folder) {
  // The empty test comes after the check, so it only chooses between the two messages.
  if (InsideFolder(path, folder)) return Ok();
  if (path.empty()) return Fail(fmt::format("{} has no {}", Described(task, position), what));
  return Fail(fmt::format("{}: {} {} is not inside {}/ of the run folder",
                          Described(task, position), what, Quote(path), folder));
}

Status CheckParsedTask(const RunTask& task, size_t position) {
  // An empty hash is allowed, since script installers carry none.
  if (!task.sha256.empty() && !IsSha256Text(task.sha256)) {
    return Fail(fmt::format("{} has a malformed SHA-256", Described(task, position)));
  }
  if (task.kind == "software") {
    return CheckPath(task, position, "installer", task.installer, kSoftwareFolder);
  }
  // Any kind other than the two is refused, so the two branches of TaskRunner::RunOne cover every
  // parsed task.
  if (task.kind != "script") {
    return Fail(
        fmt::format("{} is of unknown kind {}", Described(task, position), Quote(task.kind)));
  }
  // Every script task needs its asset folder under Software/custom, whichever way it runs.
  std::string customFolder = fmt::format("{}/custom", kSoftwareFolder);
  if (Status folder = CheckPath(task, position, "asset folder", task.assetFolder, customFolder);
      !folder) {
    return folder;
  }
  // Which path is required follows the flag, the same way ScriptTask filled the task.
  if (task.autoSoftwareInstall) {
    return CheckPath(task, position, "installer", task.installer, kSoftwareFolder);
  }
  return CheckPath(task, position, "script", task.script, kScriptsFolder);
}

}  // namespace

void to_json(Json& json, const RunTask& task) {
  // Every field is written, empty ones included, so a task's JSON always has the same set of keys.
  json = Json{{"kind", task.kind},
              {"label", task.label},
              {"packageId", task.packageId},
              {"version", task.version},
              {"installer", task.installer},
              {"sha256", task.sha256},
              {"scriptId", task.scriptId},
              {"scriptName", task.scriptName},
              {"autoSoftwareInstall", task.autoSoftwareInstall},
              {"script", task.script},
              {"assetFolder", task.assetFolder}};
}

void from_json(const Json& json, RunTask& task) {
  // A value that is not an object is refused before any field is read.
  RequireJsonObject(json);
  task.kind = StringField(json, "kind");
  task.label = StringField(json, "label");
  task.packageId = StringField(json, "packageId");
  task.version = StringField(json, "version");
  task.installer = StringField(json, "installer");
  task.sha256 = StringField(json, "sha256");
  task.scriptId = StringField(json, "scriptId");
  task.scriptName = StringField(json, "scriptName");
  task.autoSoftwareInstall = BoolField(json, "autoSoftwareInstall");
  task.script = StringField(json, "script");
  task.assetFolder = StringField(json, "assetFolder");
}

Result<std::vector<RunTask>> OrderRunTasks(const Template& record,
                                           const std::vector<Script>& scripts,
                                           const std::vector<DownloadedSoftwareRecord>& downloads) {
  // Normalized once, so the check and the walk below see the same sequence.
  std::vector<TemplateTask> sequence = normalizeTaskSequence(record.taskSequence);
  // The check is given the ids that exist: every script id, and the package ids of completed
  // downloads.
  TaskSequenceSources sources{
      [&scripts]() -> Result<IdSet> {
        IdSet ids;
        for (const Script& script : scripts) ids.insert(script.id);
        return ids;
      },
      [&downloads]() -> Result<IdSet> { return completedPackageIds(downloads); }};
  if (Status checked = checkTaskSequenceAgainst(sequence, sources); !checked) {
    return Fail(checked.error());
  }
  Ordering ordering;
  for (const TemplateTask& item : sequence) {
    // Any item whose type is not "software" is handled as a script.
    if (item.type == "software") {
      if (Status added = AddPackage(downloads, item.packageId, ordering); !added) {
        return Fail(added.error());
      }
      continue;
    }
    // The result is dereferenced without a null test, so every scriptId reaching this line must
    // name an entry of scripts.
    const Script* script = FindScript(scripts, item.scriptId);
    Result<RunTask> task = ScriptTask(*script);
    if (!task) return Fail(task.error());
    ordering.tasks.push_back(std::move(*task));
  }
  return ordering.tasks;
}

std::vector<std::string> FilesToCopy(const std::vector<RunTask>& tasks,
                                     const std::vector<Script>& scripts) {
  // A std::set keeps the paths sorted and each once, even when an autoSoftwareInstall script's
  // installer is also one of its assets.
  std::set<std::string> files;
  std::string prefix = fmt::format("{}/", kSoftwareFolder);
  for (const RunTask& task : tasks) {
    // Installer paths carry the "Software/" prefix; stripping it makes them relative to Softwares,
    // e.g. "Software/tools/setup.exe" becomes "tools/setup.exe".
    if (task.installer.starts_with(prefix)) files.insert(task.installer.substr(prefix.size()));
    if (task.kind != "script") continue;
    const Script* script = FindScript(scripts, task.scriptId);
    // A script task whose script is absent from scripts adds only its installer.
    if (!script) continue;
    for (const ScriptAsset& asset : script->assets) {
      // Asset locations are already relative to Softwares. Ones EntryInsideBase rejects are
      // skipped here; ScriptTask refuses such scripts.
      if (std::optional<std::string> clean = EntryInsideBase(asset.location)) files.insert(*clean);
    }
  }
  return {files.begin(), files.end()};
}

Status CheckRunFiles(const std::vector<RunTask>& tasks, const std::vector<std::string>& files,
                     const fs::path& softwares) {
  std::vector<Error> missing;
  for (const std::string& file : files) {
    // Lstat does not follow links, so a link, even one to a regular file, fails this test.
    Result<platform::FileInfo> info = platform::Lstat(softwares / platform::PathFromUtf8(file));
    if (info && info->kind == platform::FileKind::kRegular) continue;
    std::string runPath = fmt::format("{}/{}", kSoftwareFolder, file);
    // The file is blamed on the first task that names it, either exactly as its installer or by
    // lying under its asset folder.
    auto needs = std::ranges::find_if(tasks, [&](const RunTask& task) {
      return task.installer == runPath ||
             (!task.assetFolder.empty() && runPath.starts_with(task.assetFolder + "/"));
    });
    std::string who = needs == tasks.end()
                          ? std::string("a task")
                          : Described(*needs, static_cast<size_t>(needs - tasks.begin()) + 1);
    // Every problem is gathered, so one error lists all bad files instead of stopping at the
    // first.
    missing.push_back(Error(fmt::format("{} needs Softwares/{}, {}", who, file, Problem(info))));
  }
  if (missing.empty()) return Ok();
  return Fail(Error::Join(missing));
}

std::string SerializeRunTasks(const std::string& templateName, const std::vector<RunTask>& tasks) {
  Json list = Json::array();
  // Each task goes through to_json.
  for (const RunTask& task : tasks) list.push_back(task);
  return WriteJson(Json{{"templateName", templateName}, {"tasks", std::move(list)}});
}

Result<RunList> ParseRunTasks(std::string_view text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  // The field readers run inside ReadJsonRecord, whose result carries any failure from them.
  Result<RunList> list = ReadJsonRecord<RunList>([&] {
    RequireJsonObject(*json);
    return RunList{StringField(*json, "templateName"), ListField<RunTask>(*json, "tasks")};
  });
  if (!list) return list;
  // Tasks are checked in order and numbered from 1; the first bad task ends the read.
  for (size_t i = 0; i < list->tasks.size(); ++i) {
    if (Status checked = CheckParsedTask(list->tasks[i], i + 1); !checked) {
      return Fail(checked.error());
    }
  }
  return list;
}

}  // namespace brevault::deployer
