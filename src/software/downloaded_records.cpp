/*
 * Stores the download records as one JSON list in Softwares/downloaded.json. Every change reads
 * the whole file, edits the list in memory and rewrites the whole file, so a caller must hold
 * `downloadedSoftwareRecordsMu` from the read through the write; otherwise two concurrent upserts
 * could each write back a list without the other's record. Only GetDownloadedSoftware takes the
 * mutex itself.
 */
#include "software/downloaded_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/app.h"
#include "app/data_layout.h"
#include "platform/file_system.h"

namespace brevault {

Result<std::filesystem::path> downloadedSoftwareRecordsPath() {
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return Fail(softwares.error());
  return *softwares / "downloaded.json";
}

// A missing file is the normal state before the first download and yields an empty list; any other
// read error, or text that does not parse, is a failure.
Result<std::vector<DownloadedSoftwareRecord>> readDownloadedSoftwareRecordsUnlocked() {
  Result<std::filesystem::path> path = downloadedSoftwareRecordsPath();
  if (!path) return Fail(path.error());
  Result<std::string> text = platform::ReadFile(*path);
  if (!text) {
    if (IsNotExist(text.error())) return std::vector<DownloadedSoftwareRecord>{};
    return Fail("failed to read downloaded software records", text.error());
  }
  Result<std::vector<DownloadedSoftwareRecord>> records = parseDownloadedSoftwareRecords(*text);
  if (!records) return Fail("failed to parse downloaded software records", records.error());
  return records;
}

Status writeDownloadedSoftwareRecordsUnlocked(
    const std::vector<DownloadedSoftwareRecord>& records) {
  Result<std::filesystem::path> path = downloadedSoftwareRecordsPath();
  if (!path) return Fail(path.error());
  Json list = Json::array();
  for (const DownloadedSoftwareRecord& record : records) list.push_back(record);
  // The two texts are the error prefixes for the write step and the replace step.
  return platform::WriteRecordFile(*path, WriteJson(list),
                                   {"failed to write downloaded software records",
                                    "failed to replace downloaded software records file"});
}

// Example: stored publisher "X" and incoming publisher "" give "X". An incoming empty dependency
// list is a present list, so it replaces the stored one, while an absent list keeps it; status,
// hash, path and error always come from `incoming`.
DownloadedSoftwareRecord mergeDownloadedSoftwareRecord(const DownloadedSoftwareRecord& stored,
                                                       const DownloadedSoftwareRecord& incoming) {
  DownloadedSoftwareRecord merged = incoming;
  if (merged.publisher.empty()) merged.publisher = stored.publisher;
  if (merged.siteUrl.empty()) merged.siteUrl = stored.siteUrl;
  if (merged.sourceUrl.empty()) merged.sourceUrl = stored.sourceUrl;
  if (merged.licenseUrl.empty()) merged.licenseUrl = stored.licenseUrl;
  if (!merged.dependencies) merged.dependencies = stored.dependencies;
  return merged;
}

Status writeDownloadedSoftwareRecordUnlocked(const DownloadedSoftwareRecord& record) {
  Result<std::vector<DownloadedSoftwareRecord>> records = readDownloadedSoftwareRecordsUnlocked();
  if (!records) return Fail(records.error());
  // Only top-level records are matched; a record with the same id nested as a dependency is not
  // updated, and a new top-level record is appended at the end.
  auto found = std::find_if(records->begin(), records->end(), [&](const auto& stored) {
    return stored.packageId == record.packageId;
  });
  if (found == records->end()) {
    records->push_back(record);
  } else {
    *found = mergeDownloadedSoftwareRecord(*found, record);
  }
  return writeDownloadedSoftwareRecordsUnlocked(*records);
}

Result<std::vector<DownloadedSoftwareRecord>> GetDownloadedSoftware(App& app) {
  std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
  return readDownloadedSoftwareRecordsUnlocked();
}

}  // namespace brevault
