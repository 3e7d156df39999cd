/*
 * Serves the bridge's script endpoints over the library's script store. toAgentBridgeScript shapes
 * scripts for the worker: listing leaves out the script text, while reading and saving include it.
 * Saving decodes the body and validates the name. It then finds any existing script by
 * case-insensitive name and carries its assets forward. Files staged from the workspace are merged
 * in, the script is saved and "scripts:changed" is emitted. Each failure becomes a JSON error
 * answer with status 400, 404 or 500.
 */
#include "agent/bridge_scripts.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "agent/bridge_workspace.h"
#include "app/events.h"
#include "common/text.h"
#include "library/scripts.h"
#include "library/scripts_rules.h"

namespace brevault {

namespace {

// Bytes beyond this are cut off before parsing.
constexpr size_t kMaxSaveRequestBytes = 4 * 1024 * 1024;

struct SaveRequest {
  std::string name;
  std::string scriptContent;
  bool autoSoftwareInstall = false;
  std::vector<std::string> addAssetsFromWorkspace;
};

// The first JSON value of the body (at most 4 MiB of it); keys match without regard to case.
Result<SaveRequest> DecodeSaveRequest(const std::string& body) {
  Result<Json> parsed = ParseFirstJsonValue(std::string_view(body).substr(0, kMaxSaveRequestBytes));
  if (!parsed) return Fail(parsed.error());
  const Json& json = *parsed;
  return ReadJsonRecord<SaveRequest>([&] {
    SaveRequest request;
    // A JSON null body yields an empty request, which is left to name validation.
    if (json.is_null()) return request;
    RequireJsonObject(json);
    request.name = StringField(json, "name");
    request.scriptContent = StringField(json, "scriptContent");
    request.autoSoftwareInstall = BoolField(json, "autoSoftwareInstall");
    request.addAssetsFromWorkspace = ListField<std::string>(json, "addAssetsFromWorkspace");
    return request;
  });
}

// Attaches the workspace files to `assets`: a file whose location an asset already has replaces
// it in place, others are appended.
std::optional<BridgeAnswer> StageWorkspaceAssets(const std::filesystem::path& workspaceDir,
                                                 const std::string& name,
                                                 const std::vector<std::string>& paths,
                                                 std::vector<PendingScriptAsset>& assets) {
  // Locations taken in this call, used to catch two workspace files that share a base name.
  std::vector<std::string> staged;
  for (const std::string& path : paths) {
    Result<std::filesystem::path> source = resolveWorkspaceAssetPath(workspaceDir, path);
    // The first bad path ends staging, and the caller then returns without saving.
    if (!source) return writeProxyJSONError(400, source.error().message());
    std::string baseName = source->filename().string();
    // Only the base name is kept, so "out/report.pdf" and "report.pdf" map to the same location
    // and the second is refused.
    std::string location = scriptCustomFolderRelativePath(name) + "/" + baseName;
    auto sameLocation = [&](const std::string& other) { return EqualsIgnoreCase(other, location); };
    if (std::ranges::any_of(staged, sameLocation)) {
      return writeProxyJSONError(
          400, fmt::format("duplicate staged asset file name {}", Quote(baseName)));
    }
    staged.push_back(location);
    PendingScriptAsset asset{baseName, location, source->string()};
    auto existing = std::ranges::find_if(
        assets, [&](const PendingScriptAsset& a) { return sameLocation(a.location); });
    // Replacing keeps the asset's position in the list.
    if (existing != assets.end()) {
      *existing = asset;
    } else {
      assets.push_back(asset);
    }
  }
  return std::nullopt;
}

}  // namespace

Json toAgentBridgeScript(const Script& script, bool withContent) {
  Json json{{"id", script.id},
            {"name", script.name},
            {"autoSoftwareInstall", script.autoSoftwareInstall}};
  // Empty text is left out instead of being sent as an empty string.
  if (withContent && !script.scriptContent.empty()) json["scriptContent"] = script.scriptContent;
  std::string prefix = scriptCustomFolderRelativePath(script.name) + "/";
  Json assets = Json::array();
  for (const ScriptAsset& asset : script.assets) {
    std::string relative = asset.location;
    // Locations inside the script's custom folder lose that prefix; others keep their full form.
    // Either way '/' becomes '\', so "<folder>/data/a.csv" gives "data\a.csv".
    if (relative.starts_with(prefix)) relative.erase(0, prefix.size());
    std::replace(relative.begin(), relative.end(), '/', '\\');
    assets.push_back(
        {{"fileName", asset.fileName}, {"location", asset.location}, {"relativePath", relative}});
  }
  json["assets"] = std::move(assets);
  return json;
}

BridgeAnswer listBridgeScripts(App& app) {
  Result<std::vector<Script>> scripts = ListScripts(app);
  if (!scripts) return writeProxyJSONError(500, scripts.error().message());
  Json list = Json::array();
  for (const Script& script : *scripts) list.push_back(toAgentBridgeScript(script, false));
  return writeBridgeJSON(Json{{"scripts", std::move(list)}});
}

BridgeAnswer getBridgeScript(App& app, const std::string& name) {
  // The name is trimmed, so a blank name is refused before any lookup.
  std::string wanted(TrimSpace(name));
  if (wanted.empty()) return writeProxyJSONError(400, "Script name is required.");
  Result<Script> script = GetScript(app, wanted);
  // Any lookup failure is answered with 404.
  if (!script) return writeProxyJSONError(404, script.error().message());
  return writeBridgeJSON(Json{{"script", toAgentBridgeScript(*script, true)}});
}

BridgeAnswer saveBridgeScript(App& app, const std::filesystem::path& workspaceDir,
                              const std::string& body) {
  Result<SaveRequest> request = DecodeSaveRequest(body);
  if (!request) {
    return writeProxyJSONError(400, "Invalid save script request: " + request.error().message());
  }
  Result<std::string> name = validateScriptName(request->name);
  if (!name) return writeProxyJSONError(400, name.error().message());

  Result<std::vector<Script>> scripts = ListScripts(app);
  if (!scripts) return writeProxyJSONError(500, scripts.error().message());
  // Stays empty for a new script; for an existing one it holds the stored spelling of the name.
  std::string currentName;
  std::vector<PendingScriptAsset> assets;
  auto existing = std::ranges::find_if(
      *scripts, [&](const Script& script) { return EqualsIgnoreCase(script.name, *name); });
  if (existing != scripts->end()) {
    currentName = existing->name;
    for (const ScriptAsset& asset : existing->assets) {
      // Carried-over assets have an empty source path; staging replaces those it re-stages at the
      // same location.
      assets.push_back({asset.fileName, asset.location, ""});
    }
  }
  if (auto refused =
          StageWorkspaceAssets(workspaceDir, *name, request->addAssetsFromWorkspace, assets)) {
    return *refused;
  }
  Result<Script> saved = SaveScript(app, currentName, *name, request->autoSoftwareInstall,
                                    request->scriptContent, assets);
  if (!saved) return writeProxyJSONError(400, saved.error().message());
  // Emitted only after a successful save, with the saved name.
  EmitEvent(&app, "scripts:changed", Json{{"name", saved->name}});
  return writeBridgeJSON(Json{{"script", toAgentBridgeScript(*saved, true)}});
}

}  // namespace brevault
