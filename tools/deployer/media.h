// The deployment media as the engine finds it: the boot partition it was started from, the
// partner data partition found by its label, and the records the flash put there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "library/scripts_model.h"
#include "library/templates_model.h"
#include "software/downloaded_records.h"

namespace brevault::deployer {

inline constexpr const char* kDataLabel = "Brevault Extra";

struct MediaTemplate {
  std::string fileName;  // "Office.json"
  Result<Template> parsed;
};

struct Media {
  std::filesystem::path boot;
  std::filesystem::path data;
  std::vector<Script> scripts;                      // Softwares/scripts.json
  std::vector<DownloadedSoftwareRecord> downloads;  // Softwares/downloaded.json
  std::vector<MediaTemplate> templates;             // templates/*.json by file name
};

// The mounted partition labelled "Brevault Extra" on the disk that holds `boot`.
Result<std::filesystem::path> FindDataPartition(const std::filesystem::path& boot);

// What the flash puts on both partitions that is missing or of the wrong kind, one line each.
std::vector<std::string> CheckLayout(const std::filesystem::path& boot,
                                     const std::filesystem::path& data);

// Reads the script library, the download records and every template of the data partition.
// A missing record file reads as empty; an unreadable one is an error.
Result<Media> ReadMedia(const std::filesystem::path& boot, const std::filesystem::path& data);

}  // namespace brevault::deployer
