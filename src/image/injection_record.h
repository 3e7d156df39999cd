// The update injection record, data root/iso/msu-injection.json: written "servicing" before the
// first image is touched and "completed" after the last, so an interrupted injection is found and
// a second one refused until the workspace is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time_format.h"

namespace brevault {

struct App;

// Fixed errors that the messages below wrap.
extern const Error ErrMsuAlreadyInjected;   // "MSU injection has already completed"
extern const Error ErrMsuRecoveryRequired;  // "MSU injection requires recovery"

inline constexpr std::string_view kMsuStateServicing = "servicing";
inline constexpr std::string_view kMsuStateCompleted = "completed";

// An instant as the record keeps it: whole seconds (year 1 included, the record's zero time),
// the fraction, and the UTC offset it was written with.
using RecordTime = Rfc3339Time;

struct MsuInjectionRecord {
  std::string state;  // "servicing", "completed", or empty (read as "completed")
  std::string fileName;
  RecordTime startedAt = RecordTime::Zero();
  RecordTime injectedAt = RecordTime::Zero();

  bool IsServicing() const { return state == kMsuStateServicing; }
};

// The iso folder (created when missing) joined with "msu-injection.json".
Result<std::filesystem::path> MsuInjectionRecordPath();

// No file: nullopt. Errors: "failed to read MSU injection record: %w", "failed to parse MSU
// injection record: %w", "MSU injection record is invalid".
Result<std::optional<MsuInjectionRecord>> LoadMsuInjectionRecord();

// The real save: a temporary file written and flushed, then renamed over the record.
Status SaveMsuInjectionRecordToDisk(const MsuInjectionRecord& record);
// Every save goes through this value; tests replace it.
extern std::function<Status(const MsuInjectionRecord&)> saveMsuInjectionRecord;

// Saves a "servicing" record for `fileName` started now.
Status BeginMsuInjectionRecord(std::string_view fileName);
// Deletes the record; a missing one is success. "failed to remove MSU injection record: %w".
Status RemoveMsuInjectionRecord();

// "MSU injection has already completed: <file> on Mar 5, 2025 at 4:07 PM; delete the ISO ..."
Error MsuAlreadyInjectedError(const MsuInjectionRecord& record);
// "MSU injection requires recovery: an unfinished MSU operation for <file> may have ..."
Error MsuRecoveryRequiredError(const MsuInjectionRecord& record);

// Loads the record into msuInjectedName / msuInjectedAt. The caller holds app.image.msuMu.
Status LoadMsuInjectionRecordIntoStatus(App& app);

// The record serialised as stored (exposed for tests and for the parse round trip).
std::string SerializeMsuInjectionRecord(const MsuInjectionRecord& record);
Result<MsuInjectionRecord> ParseMsuInjectionRecord(std::string_view text);
bool IsValidMsuInjectionRecord(const MsuInjectionRecord& record);

}  // namespace brevault
