#include "image/injection_record.h"

#include <time.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/json.h"
#include "platform/file_system.h"

namespace brevault {

const Error ErrMsuAlreadyInjected = Error::Sentinel("MSU injection has already completed");
const Error ErrMsuRecoveryRequired = Error::Sentinel("MSU injection requires recovery");

std::function<Status(const MsuInjectionRecord&)> saveMsuInjectionRecord =
    SaveMsuInjectionRecordToDisk;

namespace {

constexpr std::string_view kRecordFileName = "msu-injection.json";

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

// "Mar 5, 2025 at 4:07 PM" in local time.
std::string FormatLocalShort(const RecordTime& time) {
  time_t seconds = static_cast<time_t>(time.seconds.time_since_epoch().count());
  struct tm local {};
  localtime_r(&seconds, &local);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("{} {}, {:04d} at {}:{:02d} {}", kMonths[local.tm_mon], local.tm_mday,
                     local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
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

Result<std::filesystem::path> MsuInjectionRecordPath() {
  Result<std::filesystem::path> isoDir = EnsureIsoDir();
  if (!isoDir) return Fail(isoDir.error());
  return *isoDir / kRecordFileName;
}

Result<std::optional<MsuInjectionRecord>> LoadMsuInjectionRecord() {
  Result<std::filesystem::path> path = MsuInjectionRecordPath();
  if (!path) return Fail(path.error());
  Result<std::string> text = platform::ReadFile(*path);
  if (!text) {
    if (IsNotExist(text.error())) return std::optional<MsuInjectionRecord>();
    return Fail("failed to read MSU injection record", text.error());
  }
  Result<MsuInjectionRecord> record = ParseMsuInjectionRecord(*text);
  if (!record) return Fail("failed to parse MSU injection record", record.error());
  if (!IsValidMsuInjectionRecord(*record)) return Fail("MSU injection record is invalid");
  return std::optional<MsuInjectionRecord>(std::move(*record));
}

Status SaveMsuInjectionRecordToDisk(const MsuInjectionRecord& record) {
  Result<std::filesystem::path> path = MsuInjectionRecordPath();
  if (!path) return Fail(path.error());
  std::string text = SerializeMsuInjectionRecord(record);
  return platform::WriteRecordFile(
      *path, text,
      {"failed to write MSU injection record", "failed to finalize MSU injection record"});
}

Status BeginMsuInjectionRecord(std::string_view fileName) {
  MsuInjectionRecord record;
  record.state = kMsuStateServicing;
  record.fileName = fileName;
  record.startedAt = RecordTime::NowUtc();
  return saveMsuInjectionRecord(record);
}

Status RemoveMsuInjectionRecord() {
  Result<std::filesystem::path> path = MsuInjectionRecordPath();
  if (!path) return Fail(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Fail("failed to remove MSU injection record",
                SystemError("remove", path->string(), ec.value()));
  }
  return Ok();
}

Error MsuAlreadyInjectedError(const MsuInjectionRecord& record) {
  return Error::WithDetail(
      ErrMsuAlreadyInjected,
      fmt::format("{} on {}; delete the ISO in Step 1 and reimport it before injecting another "
                  "update",
                  record.fileName, FormatLocalShort(record.injectedAt)));
}

Error MsuRecoveryRequiredError(const MsuInjectionRecord& record) {
  return Error::WithDetail(
      ErrMsuRecoveryRequired,
      fmt::format("an unfinished MSU operation for {} may have modified install.wim; delete the "
                  "ISO in Step 1 and reimport it before trying again",
                  record.fileName));
}

Status LoadMsuInjectionRecordIntoStatus(App& app) {
  Result<std::optional<MsuInjectionRecord>> record = LoadMsuInjectionRecord();
  if (!record) return Fail(record.error());
  if (!record->has_value()) {
    if (!app.image.msuInProgress) {
      app.image.msuInjectedName.clear();
      app.image.msuInjectedAt.clear();
    }
    return Ok();
  }
  const MsuInjectionRecord& found = **record;
  if (!found.IsServicing()) {
    app.image.msuInjectedName = found.fileName;
    app.image.msuInjectedAt = found.injectedAt.Format();
    return Ok();
  }
  if (!app.image.msuInProgress) return Fail(MsuRecoveryRequiredError(found));
  return Ok();
}

}  // namespace brevault
