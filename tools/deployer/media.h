// The deployment media as the engine finds it: the boot partition it was started from, the
// partner data partition found by its label, and the records the flash put there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine_system.h"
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

// The media's two volumes: the one the engine was started from and the data partition.
struct MediaVolumes {
  Volume boot;
  Volume data;
};

// The volume holding `startFolder` and the volume labelled "Brevault Extra", preferring one on
// the same disk when several carry the label.
Result<MediaVolumes> FindMediaVolumes(const std::vector<Volume>& volumes,
                                      const std::filesystem::path& startFolder);

// Reads the script library, the download records and every template of the data partition.
// A missing record file reads as empty; an unreadable one is an error.
Result<Media> ReadMedia(const std::filesystem::path& boot, const std::filesystem::path& data);

// The templates that parsed, in file-name order.
std::vector<const MediaTemplate*> UsableTemplates(const Media& media);

}  // namespace brevault::deployer
