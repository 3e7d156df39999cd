// The download records: Softwares/downloaded.json, one top-level record per downloaded package.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

struct DownloadedSoftwareRecord {
  std::string packageId{};  // winget identifier, unique among top-level records
  std::string name{};
  std::string version{};
  std::string minimumVersion{};  // dependencies only
  std::string publisher{};
  std::string siteUrl{};
  std::string sourceUrl{};
  std::string licenseUrl{};
  std::string status{};         // "completed" or "failed"
  std::string installerHash{};  // 64 upper-case hex digits; "" when failed
  std::string installerPath{};  // relative to "Softwares", forward slashes; "" when failed
  std::string error{};
  // Absent (no list at all) differs from an empty list when a record is merged into the file.
  std::optional<std::vector<DownloadedSoftwareRecord>> dependencies{};
};

inline constexpr const char* kDownloadStatusCompleted = "completed";
inline constexpr const char* kDownloadStatusFailed = "failed";

// Key order of the file; empty optional strings and an empty or absent dependency list are
// omitted. Reading matches keys without regard to case and keeps "no list" apart from "[]".
void to_json(Json& json, const DownloadedSoftwareRecord& record);
void from_json(const Json& json, DownloadedSoftwareRecord& record);

// The list in a downloaded.json text; null is an empty list ("expected a JSON list, found %s").
Result<std::vector<DownloadedSoftwareRecord>> parseDownloadedSoftwareRecords(std::string_view text);

// Package ids of the top-level records whose download completed; nested dependencies do not
// count.
std::set<std::string, std::less<>> completedPackageIds(
    const std::vector<DownloadedSoftwareRecord>& records);

// Softwares/downloaded.json; the "Softwares" folder is created when missing.
Result<std::filesystem::path> downloadedSoftwareRecordsPath();

// The caller of these three holds `downloadedSoftwareRecordsMu`.
// A missing file reads as an empty list ("failed to read downloaded software records: %w",
// "failed to parse downloaded software records: %w").
Result<std::vector<DownloadedSoftwareRecord>> readDownloadedSoftwareRecordsUnlocked();
// Replaces the file atomically and durably ("failed to serialize downloaded software records:
// %w", "failed to write downloaded software records: %w", "failed to replace downloaded software
// records file: %w"); no temporary file is left behind.
Status writeDownloadedSoftwareRecordsUnlocked(const std::vector<DownloadedSoftwareRecord>& records);
// Upserts one top-level record by exact packageId (see mergeDownloadedSoftwareRecord).
Status writeDownloadedSoftwareRecordUnlocked(const DownloadedSoftwareRecord& record);

// The record that replaces `stored`: `incoming`, except that its empty publisher, siteUrl,
// sourceUrl and licenseUrl and an absent dependency list take the stored values.
DownloadedSoftwareRecord mergeDownloadedSoftwareRecord(const DownloadedSoftwareRecord& stored,
                                                       const DownloadedSoftwareRecord& incoming);

// Service method: the stored top-level records, read under `downloadedSoftwareRecordsMu`.
Result<std::vector<DownloadedSoftwareRecord>> GetDownloadedSoftware(App& app);

}  // namespace brevault
