// The update injection record as stored, in a file of its own so that readers which need no
// data root link it alone.
#include <fmt/format.h>

#include "common/json.h"
#include "image/injection_record.h"

namespace brevault {

namespace {

// A text key: absent or null reads as empty, another type is a parse error.
Result<std::string> TextField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) return Fail(fmt::format("{}: expected a string", key));
  return value->get<std::string>();
}

// A time key: absent or null reads as the zero time.
Result<RecordTime> TimeField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (value == nullptr || value->is_null()) return RecordTime::Zero();
  if (!value->is_string()) return Fail(fmt::format("{}: expected an RFC 3339 time", key));
  std::optional<RecordTime> time = RecordTime::Parse(value->get<std::string>());
  if (!time)
    return Fail(fmt::format("{}: cannot parse {} as an RFC 3339 time", key,
                            Quote(value->get<std::string>())));
  return *time;
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

std::string SerializeMsuInjectionRecord(const MsuInjectionRecord& record) {
  Json json = Json::object();
  if (!record.state.empty()) json["state"] = record.state;
  json["fileName"] = record.fileName;
  json["startedAt"] = record.startedAt.Format();
  json["injectedAt"] = record.injectedAt.Format();
  return WriteJson(json);
}

Result<MsuInjectionRecord> ParseMsuInjectionRecord(std::string_view text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  MsuInjectionRecord record;
  if (json->is_null()) return record;
  if (!json->is_object()) return Fail("the record is not a JSON object");
  Result<std::string> state = TextField(*json, "state");
  if (!state) return Fail(state.error());
  Result<std::string> fileName = TextField(*json, "fileName");
  if (!fileName) return Fail(fileName.error());
  Result<RecordTime> startedAt = TimeField(*json, "startedAt");
  if (!startedAt) return Fail(startedAt.error());
  Result<RecordTime> injectedAt = TimeField(*json, "injectedAt");
  if (!injectedAt) return Fail(injectedAt.error());
  record.state = std::move(*state);
  record.fileName = std::move(*fileName);
  record.startedAt = *startedAt;
  record.injectedAt = *injectedAt;
  return record;
}

bool IsValidMsuInjectionRecord(const MsuInjectionRecord& record) {
  if (!IsPlainFileName(record.fileName)) return false;
  if (record.state.empty() || record.state == kMsuStateCompleted) {
    return !record.injectedAt.IsZero();
  }
  return record.IsServicing() && !record.startedAt.IsZero();
}

}  // namespace brevault
