// Listing, reading, deleting and showing scripts.
#include "library/scripts.h"

#include <fmt/format.h>

#include <mutex>

#include "app/app.h"
#include "app/data_layout.h"
#include "platform/desktop.h"
#include "platform/file_system.h"

namespace brevault {

const Error ErrScriptsLockedByFlash =
    Error::Sentinel("scripts cannot be changed while a USB flash is in progress");

namespace {

// Used by the read, delete and open operations whenever no entry matches the requested name.
Error NotFound(std::string_view name) {
  return Error(fmt::format("script {} does not exist", Quote(name)));
}

Result<std::vector<Script>> ReadLibrary() {
  // The path is resolved on every call, and the file is read fresh each time.
  Result<std::filesystem::path> path = scriptsFilePath();
  if (!path) return Fail(path.error());
  return readScriptsFile(*path);
}

// The folder of a stored script, inside the custom folder (created when missing).
Result<std::filesystem::path> StoredScriptFolder(const Script& script) {
  // Creates the custom folder when it is missing, so even OpenScriptFolder can create it.
  Result<std::filesystem::path> custom = EnsureCustomSoftwareDir();
  if (!custom) return Fail(custom.error());
  return scriptCustomFolderPath(*custom, script.name);
}

}  // namespace

Result<std::vector<Script>> ListScripts(App& app) {
  // Reads take only scriptsMu, so listing still works while a flash holds flashMu.
  std::lock_guard lock(app.library.scriptsMu);
  return ReadLibrary();
}

Result<Script> GetScript(App& app, const std::string& name) {
  std::lock_guard lock(app.library.scriptsMu);
  Result<std::vector<Script>> scripts = ReadLibrary();
  if (!scripts) return Fail(scripts.error());
  std::optional<size_t> index = findScriptByName(*scripts, name);
  if (!index) return Fail(NotFound(name));
  // Returns a copy of the matching entry; the list itself is discarded.
  return (*scripts)[*index];
}

Status DeleteScript(App& app, const std::string& name) {
  std::unique_lock flash(app.flashMu, std::try_to_lock);
  // Only tries flashMu, so a deletion during a flash is refused at once instead of waiting for it.
  if (!flash.owns_lock()) return Fail(ErrScriptsLockedByFlash);
  std::lock_guard lock(app.library.scriptsMu);

  Result<std::filesystem::path> path = scriptsFilePath();
  if (!path) return Fail(path.error());
  Result<std::vector<Script>> scripts = readScriptsFile(*path);
  if (!scripts) return Fail(scripts.error());
  std::optional<size_t> index = findScriptByName(*scripts, name);
  if (!index) return Fail(NotFound(name));
  // The folder path is resolved before the list changes, so a failure here leaves scripts.json as
  // it was.
  Result<std::filesystem::path> folder = StoredScriptFolder((*scripts)[*index]);
  if (!folder) return Fail(folder.error());

  scripts->erase(scripts->begin() + static_cast<std::ptrdiff_t>(*index));
  // The list is rewritten before the folder is removed; if removal then fails, the script is
  // already gone from the list, which the error says.
  if (Status written = writeScriptsFileAtomic(*path, *scripts); !written) return written;
  if (Status removed = platform::RemoveTree(*folder); !removed) {
    return Fail(fmt::format("script deleted but its asset folder {} could not be removed",
                            Quote(folder->string())),
                removed.error());
  }
  return Ok();
}

Status OpenScriptFolder(App& app, const std::string& name) {
  // Takes scriptsMu but not flashMu, even though it may create folders.
  std::lock_guard lock(app.library.scriptsMu);
  Result<std::vector<Script>> scripts = ReadLibrary();
  if (!scripts) return Fail(scripts.error());
  std::optional<size_t> index = findScriptByName(*scripts, name);
  if (!index) return Fail(NotFound(name));
  Result<std::filesystem::path> folder = StoredScriptFolder((*scripts)[*index]);
  if (!folder) return Fail(folder.error());

  std::string quoted = Quote(folder->string());
  // The folder is created first so that the file manager has something to open.
  if (Status made = platform::MakeDirs(*folder); !made) {
    return Fail(fmt::format("failed to create script folder {}", quoted), made.error());
  }
  // The file manager is started and left to run; only a failure to start it is reported.
  if (Status opened = platform::OpenWithDesktop(folder->string()); !opened) {
    return Fail(fmt::format("failed to open script folder {} in Explorer", quoted), opened.error());
  }
  return Ok();
}

}  // namespace brevault
