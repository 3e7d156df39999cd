// The tool-set manifest as stored (tools/sets/<id>/manifest.json).
#include "app/tool_set.h"
#include "common/json.h"

namespace brevault {

// Writes the ID and one object per file with name, size and lowercase hex SHA-256, the same fields
// ParseToolManifest reads back.
std::string SerializeToolManifest(const ToolManifest& manifest) {
  Json files = Json::array();
  for (const ToolManifestFile& file : manifest.files) {
    files.push_back({{"name", file.name}, {"size", file.size}, {"sha256", file.sha256}});
  }
  return WriteJson({{"toolSetId", manifest.toolSetId}, {"files", std::move(files)}});
}

Result<ToolManifest> ParseToolManifest(std::string_view text) {
  Result<Json> parsed = ParseJson(text);
  if (!parsed) return Fail(parsed.error());
  if (!parsed->is_object()) return Fail("manifest is not a JSON object");
  ToolManifest manifest;
  // Missing fields become empty strings or 0 rather than errors, and ValidateToolSetFolder then
  // rejects such a manifest as a mismatch.
  manifest.toolSetId = ReadString(*parsed, "toolSetId").value_or("");
  const Json* files = FindKey(*parsed, "files");
  // An absent or null files key yields an empty list; any other non-array value is an error.
  if (files && !files->is_null()) {
    if (!files->is_array()) return Fail("manifest files is not a list");
    for (const Json& entry : *files) {
      if (!entry.is_object()) return Fail("manifest file entry is not an object");
      manifest.files.push_back({ReadString(entry, "name").value_or(""),
                                ReadInt(entry, "size").value_or(0),
                                ReadString(entry, "sha256").value_or("")});
    }
  }
  return manifest;
}

}  // namespace brevault
