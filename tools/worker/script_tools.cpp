/*
 * Three tools on the user's script library, each a thin call to a bridge endpoint whose JSON
 * answer goes back to the model as text. Listing and reading use GET; saving builds a complete
 * body from the arguments and is the only tool marked as needing the user's approval.
 * SaveParameters extends a string-only schema with a boolean and a string array.
 */
#include "script_tools.h"

#include "bridge_client.h"
#include "common/url.h"
#include "tool_args.h"

namespace brevault::worker {

namespace {

// A bridge failure passes through unchanged; otherwise the answer is serialized for the model.
Result<std::string> Answer(Result<Json> answer) {
  if (!answer) return Fail(answer.error());
  return WriteJson(*answer);
}

Result<std::string> ListScripts(const WorkerSettings& settings, const Json&) {
  return Answer(BridgeGet(settings, "/tools/scripts"));
}

Result<std::string> ReadScript(const WorkerSettings& settings, const Json& args) {
  Result<std::string> name = StringArg(args, "name");
  if (!name) return Fail(name.error());
  // The name is query-escaped so spaces and other characters survive in the URL.
  return Answer(BridgeGet(settings, "/tools/scripts/get?name=" + QueryEscape(*name)));
}

Result<std::string> SaveScript(const WorkerSettings& settings, const Json& args) {
  Result<std::string> name = StringArg(args, "name");
  if (!name) return Fail(name.error());
  // Missing optional members get defaults (empty code, no auto-install, no assets), so the bridge
  // always receives all four keys.
  Json body = {{"name", *name},
               {"scriptContent", ReadString(args, "scriptContent").value_or("")},
               {"autoSoftwareInstall", ReadBool(args, "autoSoftwareInstall").value_or(false)},
               {"addAssetsFromWorkspace", Json::array()}};
  if (const Json* assets = FindKey(args, "addAssetsFromWorkspace"); assets && assets->is_array()) {
    for (const Json& asset : *assets) {
      // Asset entries that are not strings are dropped without error.
      if (asset.is_string()) body["addAssetsFromWorkspace"].push_back(asset);
    }
  }
  return Answer(BridgePost(settings, "/tools/scripts/save", body));
}

Json SaveParameters() {
  // Only name is required, the count 1 covering just the first pair; scriptContent may be left
  // out.
  Json parameters =
      StringParameters({{"name", "script name: letters, digits and spaces"},
                        {"scriptContent", "the PowerShell code (empty with autoSoftwareInstall)"}},
                       1);
  parameters["properties"]["autoSoftwareInstall"] = {
      {"type", "boolean"},
      {"description", "true: no code, the script runs its one installer asset"}};
  parameters["properties"]["addAssetsFromWorkspace"] = {
      {"type", "array"},
      {"items", {{"type", "string"}}},
      {"description", "files of your workspace (relative paths) to carry as the script's assets"}};
  return parameters;
}

}  // namespace

std::vector<Tool> ScriptTools() {
  // The boolean in each entry is needsApproval: only save_script waits for the user.
  return {
      {"list_scripts", "List the deployment scripts of the user's library (names, no code).",
       StringParameters({}, 0), false, ListScripts},
      {"read_script", "Read one deployment script with its code and assets, by name.",
       StringParameters({{"name", "the script's name"}}, 1), false, ReadScript},
      {"save_script",
       "Create a deployment script, or update the one with this name. The user approves each save.",
       SaveParameters(), true, SaveScript},
  };
}

}  // namespace brevault::worker
