// The script library: deployment scripts with their asset folders, kept in Softwares/scripts.json
// and Softwares/custom/<name>/. Every operation reads the library file afresh; every change
// rewrites it whole and atomically.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "library/scripts_model.h"
#include "library/scripts_rules.h"
#include "library/scripts_store.h"

namespace brevault {

struct App;

// "scripts cannot be changed while a USB flash is in progress"
extern const Error ErrScriptsLockedByFlash;

// Service methods. Each takes `scriptsMu`; changes also take `flashMu` first (an update or a
// deletion only tries it and refuses with ErrScriptsLockedByFlash, a new script waits for it).
Result<std::vector<Script>> ListScripts(App& app);
Result<Script> GetScript(App& app, const std::string& name);
// `currentName` empty creates a script; otherwise it names the script to update (and rename).
Result<Script> SaveScript(App& app, const std::string& currentName, const std::string& name,
                          bool autoSoftwareInstall, const std::string& scriptContent,
                          const std::vector<PendingScriptAsset>& assets);
Status DeleteScript(App& app, const std::string& name);
// Shows the script folder (created when missing) in the desktop's file manager, without waiting.
Status OpenScriptFolder(App& app, const std::string& name);
// Describes files and folders the user picked or dropped, one node per non-blank path, in order.
// Takes no lock and changes nothing; any symbolic link in a selection fails the whole call.
Result<std::vector<ScriptAssetNode>> DescribeAssetPaths(App& app,
                                                        const std::vector<std::string>& paths);

}  // namespace brevault
