/*
 * Maps the library records to and from JSON objects. Each writer rebuilds the object from scratch
 * in a fixed key order. Each reader first insists on an object, then fills every field through the
 * shared field readers, so a writer's output reads back to the same record.
 */
#include "library/scripts_model.h"

namespace brevault {

void to_json(Json& json, const ScriptAsset& asset) {
  json = Json::object();
  json["fileName"] = asset.fileName;
  json["location"] = asset.location;
}

void from_json(const Json& json, ScriptAsset& asset) {
  RequireJsonObject(json);
  asset.fileName = StringField(json, "fileName");
  asset.location = StringField(json, "location");
}

void to_json(Json& json, const Script& script) {
  json = Json::object();
  json["id"] = script.id;
  json["name"] = script.name;
  json["autoSoftwareInstall"] = script.autoSoftwareInstall;
  // Dropping an empty scriptContent loses nothing, since the reader turns a missing key back into
  // an empty string.
  if (!script.scriptContent.empty()) json["scriptContent"] = script.scriptContent;
  // Starting from an empty array keeps "assets" a list even for a script with no assets.
  json["assets"] = Json::array();
  for (const ScriptAsset& asset : script.assets) json["assets"].push_back(asset);
}

void from_json(const Json& json, Script& script) {
  RequireJsonObject(json);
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
  RequireJsonObject(json);
  asset.fileName = StringField(json, "fileName");
  asset.location = StringField(json, "location");
  asset.sourcePath = StringField(json, "sourcePath");
}

}  // namespace brevault
