#include "library/scripts_model.h"

namespace brevault {

namespace {

// A missing or null value reads as empty; a value of another type throws Json::type_error.
std::string StringField(const Json& json, std::string_view key) {
  const Json* value = FindKey(json, key);
  if (!value || value->is_null()) return {};
  return value->get<std::string>();
}

bool BoolField(const Json& json, std::string_view key) {
  const Json* value = FindKey(json, key);
  if (!value || value->is_null()) return false;
  return value->get<bool>();
}

template <typename T>
std::vector<T> ListField(const Json& json, std::string_view key) {
  const Json* value = FindKey(json, key);
  if (!value || value->is_null()) return {};
  return value->get<std::vector<T>>();
}

void RequireObject(const Json& json) {
  if (json.is_object()) return;
  throw Json::type_error::create(
      302, std::string("type must be object, but is ") + json.type_name(), &json);
}

}  // namespace

void to_json(Json& json, const ScriptAsset& asset) {
  json = Json::object();
  json["fileName"] = asset.fileName;
  json["location"] = asset.location;
}

void from_json(const Json& json, ScriptAsset& asset) {
  RequireObject(json);
  asset.fileName = StringField(json, "fileName");
  asset.location = StringField(json, "location");
}

void to_json(Json& json, const Script& script) {
  json = Json::object();
  json["id"] = script.id;
  json["name"] = script.name;
  json["autoSoftwareInstall"] = script.autoSoftwareInstall;
  if (!script.scriptContent.empty()) json["scriptContent"] = script.scriptContent;
  json["assets"] = Json::array();
  for (const ScriptAsset& asset : script.assets) json["assets"].push_back(asset);
}

void from_json(const Json& json, Script& script) {
  RequireObject(json);
  script.id = StringField(json, "id");
  script.name = StringField(json, "name");
  script.autoSoftwareInstall = BoolField(json, "autoSoftwareInstall");
  script.scriptContent = StringField(json, "scriptContent");
  script.assets = ListField<ScriptAsset>(json, "assets");
}

void to_json(Json& json, const PendingScriptAsset& asset) {
  json = Json::object();
  json["fileName"] = asset.fileName;
  json["location"] = asset.location;
  json["sourcePath"] = asset.sourcePath;
}

void from_json(const Json& json, PendingScriptAsset& asset) {
  RequireObject(json);
  asset.fileName = StringField(json, "fileName");
  asset.location = StringField(json, "location");
  asset.sourcePath = StringField(json, "sourcePath");
}

void to_json(Json& json, const ScriptAssetNode& node) {
  json = Json::object();
  json["name"] = node.name;
  json["isDirectory"] = node.isDirectory;
  json["relativePath"] = node.relativePath;
  json["children"] = Json::array();
  for (const ScriptAssetNode& child : node.children) json["children"].push_back(child);
}

void from_json(const Json& json, ScriptAssetNode& node) {
  RequireObject(json);
  node.name = StringField(json, "name");
  node.isDirectory = BoolField(json, "isDirectory");
  node.relativePath = StringField(json, "relativePath");
  node.children = ListField<ScriptAssetNode>(json, "children");
}

}  // namespace brevault
