/*
 * Locates, loads, saves, begins and removes the MSU injection record in the iso folder, and builds
 * the user-facing errors that quote it. Saves go through the replaceable saveMsuInjectionRecord,
 * so BeginMsuInjectionRecord uses whatever save tests install. LoadMsuInjectionRecordIntoStatus
 * copies a completed record into the in-memory status that other steps check before touching
 * install.wim.
 */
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

// Defaults to the real disk save; replacing it changes every later save made through
// BeginMsuInjectionRecord.
std::function<Status(const MsuInjectionRecord&)> saveMsuInjectionRecord =
    SaveMsuInjectionRecordToDisk;

namespace {

constexpr std::string_view kRecordFileName = "msu-injection.json";

// "Mar 5, 2025 at 4:07 PM" in local time.
std::string FormatLocalShort(const RecordTime& time) {
  time_t seconds = static_cast<time_t>(time.seconds.time_since_epoch().count());
  struct tm local {};
  localtime_r(&seconds, &local);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Maps hours 0 to 23 onto a 12-hour clock: 0 gives 12 AM, 12 gives 12 PM, 16 gives 4 PM.
  int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return fmt::format("{} {}, {:04d} at {}:{:02d} {}", kMonths[local.tm_mon], local.tm_mday,
                     local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
}

}  // namespace

Result<std::filesystem::path> MsuInjectionRecordPath() {
  // EnsureIsoDir creates the folder when it is missing, so even a read can create it.
  Result<std::filesystem::path> isoDir = EnsureIsoDir();
  if (!isoDir) return Fail(isoDir.error());
  return *isoDir / kRecordFileName;
}

Result<std::optional<MsuInjectionRecord>> LoadMsuInjectionRecord() {
  Result<std::filesystem::path> path = MsuInjectionRecordPath();
  if (!path) return Fail(path.error());
  Result<std::string> text = platform::ReadFile(*path);
  if (!text) {
    // A missing file is the normal state before any injection and gives an empty optional, not an
    // error.
    if (IsNotExist(text.error())) return std::optional<MsuInjectionRecord>();
    return Fail("failed to read MSU injection record", text.error());
  }
  Result<MsuInjectionRecord> record = ParseMsuInjectionRecord(*text);
  if (!record) return Fail("failed to parse MSU injection record", record.error());
  // A record that parses but fails IsValidMsuInjectionRecord, such as one with a path in fileName,
  // is treated as an error instead of being ignored.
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
  // A missing record counts as removed, so repeating a deletion succeeds.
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
  // With no record, the names are cleared only when no injection is running, so the status is left
  // alone while one runs.
  if (!record->has_value()) {
    if (!app.image.msuInProgress) {
      app.image.msuInjectedName.clear();
      app.image.msuInjectedAt.clear();
    }
    return Ok();
  }
  const MsuInjectionRecord& found = **record;
  // A completed record, or one with an empty state, fills in the name and the time shown to the
  // user.
  if (!found.IsServicing()) {
    app.image.msuInjectedName = found.fileName;
    app.image.msuInjectedAt = found.injectedAt.Format();
    return Ok();
  }
  // A servicing record with no injection running in this process means one was interrupted and may
  // have changed install.wim, so recovery is required.
  if (!app.image.msuInProgress) return Fail(MsuRecoveryRequiredError(found));
  return Ok();
}

}  // namespace brevault
