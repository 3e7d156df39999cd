/*
 * Service methods over the templates folder. Each change first tries `flashMu` through
 * TryLockDeploymentData and holds it until it returns, so the name checks, the task-sequence check
 * and the write or removal all run under it. Reads take no lock. Names become files through
 * templatePath and are compared with the folder's files without regard to letter case, so two
 * templates never differ only in case.
 */
#include "library/templates.h"

#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/text.h"
#include "library/templates_store.h"
#include "library/templates_task_sequence.h"
#include "platform/file_system.h"

namespace brevault {

const Error ErrTemplatesBusy = Error::Sentinel(
    "deployment templates are busy while another template change or USB flash is in progress");

namespace {

// The returned object owns the lock, which lasts until the caller's scope ends; owns_lock() is
// false when someone else holds it.
std::unique_lock<DataRootMutex> TryLockDeploymentData(App& app) {
  return std::unique_lock<DataRootMutex>(app.flashMu, std::try_to_lock);
}

// Uses lstat, so any entry at the path counts, including a folder or a link, which
// TemplateFileNames would not list.
bool Exists(const fs::path& path) { return statTemplateFile(path).has_value(); }

Status CheckName(const std::string& name) {
  if (TrimSpace(name).empty()) return Fail("template name cannot be empty");
  return Ok();
}

Status AlreadyExists(const std::string& name) {
  return Fail(fmt::format("a template with the name {} already exists", Quote(name)));
}

// The names of the ".json" files (not folders) of `folder`, in byte order; none when the folder
// cannot be read.
std::vector<std::string> TemplateFileNames(const fs::path& folder) {
  Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(folder);
  if (!entries) return {};
  std::vector<std::string> names;
  for (platform::FolderEntry& entry : *entries) {
    if (entry.kind == platform::FileKind::kDirectory || !entry.name.ends_with(".json")) continue;
    names.push_back(std::move(entry.name));
  }
  return names;
}

// Template files are one file on Windows media when their names differ only in letter case, so
// such a name is taken too; `except` is the file a rename starts from.
bool NameTaken(const std::string& name, const fs::path& except = {}) {
  // Example: "office" looks for "office.json"; "Office.json" in the folder makes it taken, unless
  // that is the `except` file, so renaming "Office" to "office" does not find itself.
  std::string wanted = templateFileName(name);
  for (const std::string& fileName : TemplateFileNames(templatesDirectory())) {
    if (!EqualsIgnoreCase(fileName, wanted)) continue;
    // `except` is compared byte for byte by file name only, so only that exact file is skipped.
    if (!except.empty() && fileName == except.filename().string()) continue;
    return true;
  }
  return false;
}

}  // namespace

std::vector<TemplateInfo> ListTemplates(App&) {
  Result<fs::path> folder = EnsureTemplatesDir();
  if (!folder) return {};
  std::vector<TemplateInfo> infos;
  for (const std::string& fileName : TemplateFileNames(*folder)) {
    Result<std::string> text = platform::ReadFile(*folder / fileName);
    if (!text) continue;
    Result<Template> record = parseTemplate(*text);
    // A file that does not parse, or has no accounts list, counts zero accounts; a file that
    // cannot be read is left out entirely.
    int accounts = record && record->accounts ? static_cast<int>(record->accounts->size()) : 0;
    // The shown name is the file name minus ".json" (5 characters), e.g. "Office.json" gives
    // "Office", not the name stored inside the file.
    infos.push_back({fileName.substr(0, fileName.size() - 5), accounts});
  }
  return infos;
}

Result<Template> GetTemplate(App&, const std::string& name) {
  return readTemplateFile(templatePath(name));
}

Status CreateTemplate(App& app, const std::string& name,
                      const std::optional<std::vector<Account>>& accounts,
                      const std::vector<TemplateTask>& taskSequence, bool autoDownloadDrivers) {
  auto lock = TryLockDeploymentData(app);
  if (!lock.owns_lock()) return Fail(ErrTemplatesBusy);
  if (Status valid = CheckName(name); !valid) return valid;
  // The tasks are trimmed first, so both the check and the saved file use the trimmed ids.
  std::vector<TemplateTask> tasks = normalizeTaskSequence(taskSequence);
  if (Status checked = checkTaskSequence(app, tasks); !checked) return checked;
  if (Result<fs::path> folder = EnsureTemplatesDir(); !folder) return Fail(folder.error());
  fs::path path = templatePath(name);
  // Exists catches the exact path; NameTaken catches a file whose name differs only in case.
  if (Exists(path) || NameTaken(name)) return AlreadyExists(name);
  return writeTemplateFile(path, {name, accounts, std::move(tasks), autoDownloadDrivers});
}

Status UpdateTemplate(App& app, const std::string& currentName, const std::string& name,
                      const std::optional<std::vector<Account>>& accounts,
                      const std::vector<TemplateTask>& taskSequence, bool autoDownloadDrivers) {
  auto lock = TryLockDeploymentData(app);
  if (!lock.owns_lock()) return Fail(ErrTemplatesBusy);
  if (Status valid = CheckName(name); !valid) return valid;
  std::vector<TemplateTask> tasks = normalizeTaskSequence(taskSequence);
  if (Status checked = checkTaskSequence(app, tasks); !checked) return checked;
  fs::path currentPath = templatePath(currentName);
  // Only a missing file refuses the update; any other stat result goes on to the write.
  if (Result<platform::FileInfo> current = statTemplateFile(currentPath);
      !current && IsNotExist(current.error())) {
    return Fail(fmt::format("template {} does not exist", Quote(currentName)));
  }
  Template record{name, accounts, std::move(tasks), autoDownloadDrivers};
  // With the same name the file is rewritten in place, and no name checks are needed.
  if (name == currentName) return writeTemplateFile(currentPath, record);

  fs::path newPath = templatePath(name);
  // Example: "Office" to "OFFICE" gives file names equal without regard to case. The Exists check
  // is skipped because, on a case-insensitive file system, newPath finds the current file itself.
  bool caseOnlyRename = EqualsIgnoreCase(templateFileName(name), templateFileName(currentName));
  if ((!caseOnlyRename && Exists(newPath)) || NameTaken(name, currentPath)) {
    return AlreadyExists(name);
  }
  // Where letter case does not count, both names are one file, which must stay.
  bool sameFile = platform::IsSameFile(currentPath, newPath).value_or(false);
  // The new file is written before the old one is removed, so a failed removal leaves both files
  // rather than neither.
  if (Status written = writeTemplateFile(newPath, record); !written) return written;
  // Removing the current path would delete the file just written; an IsSameFile error counts as
  // two different files.
  if (sameFile) return Ok();
  if (Status removed = removeTemplateFile(currentPath); !removed) {
    return Fail("failed to remove old template file", removed.error());
  }
  return Ok();
}

Status DeleteTemplate(App& app, const std::string& name) {
  auto lock = TryLockDeploymentData(app);
  if (!lock.owns_lock()) return Fail(ErrTemplatesBusy);
  fs::path path = templatePath(name);
  if (Result<platform::FileInfo> info = statTemplateFile(path); !info && IsNotExist(info.error())) {
    return Fail(fmt::format("template {} does not exist", Quote(name)));
  }
  if (Status removed = removeTemplateFile(path); !removed) {
    return Fail("failed to delete template", removed.error());
  }
  return Ok();
}

Status DeleteAllTemplates(App& app) {
  // The whole folder goes, including any file that is not a template.
  auto lock = TryLockDeploymentData(app);
  if (!lock.owns_lock()) return Fail(ErrTemplatesBusy);
  // The file system's own error text, as the user sees it.
  return platform::RemoveTree(templatesDirectory());
}

}  // namespace brevault
