/*
 * Converts download records to and from JSON. Writing always emits packageId, name, version,
 * status, installerHash and installerPath, even when they are empty, and drops the other strings
 * when they are empty. Dependencies nest through the same two functions, one level per list.
 * Parsing accepts null or a list at the top and converts each element with from_json.
 */
#include "software/downloaded_records.h"

#include <fmt/format.h>

namespace brevault {

namespace {

void PutIfNotEmpty(Json& json, const char* key, const std::string& value) {
  if (!value.empty()) json[key] = value;
}

}  // namespace

void to_json(Json& json, const DownloadedSoftwareRecord& record) {
  json = Json::object();
  json["packageId"] = record.packageId;
  json["name"] = record.name;
  json["version"] = record.version;
  PutIfNotEmpty(json, "minimumVersion", record.minimumVersion);
  PutIfNotEmpty(json, "publisher", record.publisher);
  PutIfNotEmpty(json, "siteUrl", record.siteUrl);
  PutIfNotEmpty(json, "sourceUrl", record.sourceUrl);
  PutIfNotEmpty(json, "licenseUrl", record.licenseUrl);
  json["status"] = record.status;
  json["installerHash"] = record.installerHash;
  json["installerPath"] = record.installerPath;
  PutIfNotEmpty(json, "error", record.error);
  // A present but empty list is left out as well, so once written and read back it becomes absent,
  // and a later merge then keeps the stored list.
  if (record.dependencies && !record.dependencies->empty()) {
    json["dependencies"] = Json::array();
    for (const DownloadedSoftwareRecord& dependency : *record.dependencies) {
      // Each element goes through to_json again, so nested records follow the same key order and
      // omission rules.
      json["dependencies"].push_back(dependency);
    }
  }
}

// Every string field is assigned, so a key missing from the file leaves that field empty and not
// with any earlier value of `record`.
void from_json(const Json& json, DownloadedSoftwareRecord& record) {
  RequireJsonObject(json);
  record.packageId = StringField(json, "packageId");
  record.name = StringField(json, "name");
  record.version = StringField(json, "version");
  record.minimumVersion = StringField(json, "minimumVersion");
  record.publisher = StringField(json, "publisher");
  record.siteUrl = StringField(json, "siteUrl");
  record.sourceUrl = StringField(json, "sourceUrl");
  record.licenseUrl = StringField(json, "licenseUrl");
  record.status = StringField(json, "status");
  record.installerHash = StringField(json, "installerHash");
  record.installerPath = StringField(json, "installerPath");
  record.error = StringField(json, "error");
  const Json* dependencies = FindKey(json, "dependencies");
  // A missing key and an explicit null both mean "no list"; any other value is converted as a
  // list, and an empty array stays a present empty list.
  if (!dependencies || dependencies->is_null()) {
    record.dependencies.reset();
  } else {
    record.dependencies = dependencies->get<std::vector<DownloadedSoftwareRecord>>();
  }
}

Result<std::vector<DownloadedSoftwareRecord>> parseDownloadedSoftwareRecords(
    std::string_view text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  // A file that holds only null reads as no records, the same as an empty list.
  if (json->is_null()) return std::vector<DownloadedSoftwareRecord>{};
  if (!json->is_array()) {
    return Fail(fmt::format("expected a JSON list, found {}", json->type_name()));
  }
  // The conversion runs inside ReadJsonRecord, which receives it as a callable and returns its
  // result as a Result.
  return ReadJsonRecord<std::vector<DownloadedSoftwareRecord>>(
      [&] { return json->get<std::vector<DownloadedSoftwareRecord>>(); });
}

std::set<std::string, std::less<>> completedPackageIds(
    const std::vector<DownloadedSoftwareRecord>& records) {
  std::set<std::string, std::less<>> ids;
  for (const DownloadedSoftwareRecord& record : records) {
    // Only an exact "completed" status counts; the set drops duplicate ids, and it supports
    // lookups by string_view through std::less<>.
    if (record.status == kDownloadStatusCompleted) ids.insert(record.packageId);
  }
  return ids;
}

}  // namespace brevault
