// The records of the script library and their JSON forms.
#pragma once

#include <string>
#include <vector>

#include "common/file_tree.h"
#include "common/json.h"

namespace brevault {

// A stored asset file of a script.
struct ScriptAsset {
  std::string fileName;  // last element of `location`
  std::string location;  // relative to the "Softwares" folder: "custom/<name>/...", forward slashes
};

struct Script {
  std::string id;    // "script-" + 32 lower-case hex digits, kept across renames
  std::string name;  // display name and script folder name, unique without regard to case
  bool autoSoftwareInstall = false;
  std::string scriptContent;        // empty when autoSoftwareInstall is on
  std::vector<ScriptAsset> assets;  // sorted by lower-cased location
};

// An asset as SaveScript receives it.
struct PendingScriptAsset {
  std::string fileName;    // ignored: the stored name comes from the location
  std::string location;    // wanted location; back-slashes are accepted
  std::string sourcePath;  // file to copy in; empty when the file is already at its location
};

// A picked or dropped file or folder with everything below it.
using ScriptAssetNode = FileTreeNode;

// Writers keep the library's key order ("scriptContent" omitted when empty, "assets" always a
// list). Readers match keys without regard to case, ignore unknown keys, read a missing or null
// value as empty and throw Json::exception on a value of the wrong type.
void to_json(Json& json, const ScriptAsset& asset);
void from_json(const Json& json, ScriptAsset& asset);
void to_json(Json& json, const Script& script);
void from_json(const Json& json, Script& script);
void to_json(Json& json, const PendingScriptAsset& asset);
void from_json(const Json& json, PendingScriptAsset& asset);

}  // namespace brevault
