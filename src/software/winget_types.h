// A catalogue package as the service returns it from a search or a details lookup.
#pragma once

#include <string>

#include "common/json.h"

namespace brevault {

struct SoftwareSearchResult {
  std::string id{};          // winget package identifier, e.g. "Microsoft.PowerToys"
  std::string name{};        // as winget prints it
  std::string version{};     // as winget prints it
  std::string publisher{};   // details only; empty in search results
  std::string siteUrl{};     // details only
  std::string licenseUrl{};  // details only
  std::string sourceUrl{};   // the version's folder in the manifest repository; "" without a path
};

// Every key is always written, in this order, as a string.
inline void to_json(Json& json, const SoftwareSearchResult& result) {
  json = Json::object();
  json["id"] = result.id;
  json["name"] = result.name;
  json["version"] = result.version;
  json["publisher"] = result.publisher;
  json["siteUrl"] = result.siteUrl;
  json["licenseUrl"] = result.licenseUrl;
  json["sourceUrl"] = result.sourceUrl;
}

inline void from_json(const Json& json, SoftwareSearchResult& result) {
  RequireJsonObject(json);
  result.id = StringField(json, "id");
  result.name = StringField(json, "name");
  result.version = StringField(json, "version");
  result.publisher = StringField(json, "publisher");
  result.siteUrl = StringField(json, "siteUrl");
  result.licenseUrl = StringField(json, "licenseUrl");
  result.sourceUrl = StringField(json, "sourceUrl");
}

inline bool operator==(const SoftwareSearchResult& a, const SoftwareSearchResult& b) {
  return a.id == b.id && a.name == b.name && a.version == b.version && a.publisher == b.publisher &&
         a.siteUrl == b.siteUrl && a.licenseUrl == b.licenseUrl && a.sourceUrl == b.sourceUrl;
}

}  // namespace brevault
