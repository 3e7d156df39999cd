#include "media.h"

#include <fmt/format.h>

#include "library/scripts_file.h"
#include "platform/disk_volumes.h"
#include "platform/file_system.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

// A record file of the Softwares folder, read by the core's own parser; an absent file is an
// empty list.
template <typename T, typename Parse>
Result<std::vector<T>> ReadRecordFile(const fs::path& path, std::string_view shown, Parse parse) {
  Result<std::string> text = platform::ReadFile(path);
  if (!text) {
    if (IsNotExist(text.error())) return std::vector<T>{};
    return Fail(fmt::format("failed to read {}", shown), text.error());
  }
  Result<std::vector<T>> records = parse(*text);
  if (!records) return Fail(fmt::format("failed to read {}", shown), records.error());
  return records;
}

Result<std::vector<MediaTemplate>> ReadTemplates(const fs::path& folder) {
  Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(folder);
  if (!entries) return Fail("failed to list templates", entries.error());
  std::vector<MediaTemplate> templates;
  for (const platform::FolderEntry& entry : *entries) {
    if (entry.kind != platform::FileKind::kRegular || !entry.name.ends_with(".json")) continue;
    Result<std::string> text = platform::ReadFile(folder / entry.name);
    if (!text) {
      templates.push_back({entry.name, Fail("failed to read template", text.error())});
      continue;
    }
    templates.push_back({entry.name, parseTemplate(*text)});
  }
  return templates;
}

}  // namespace

Result<fs::path> FindDataPartition(const fs::path& boot) {
  Result<std::vector<platform::DiskVolume>> volumes = platform::VolumesBesideFolder(boot);
  if (!volumes) return Fail("failed to find the partitions of this drive", volumes.error());
  for (const platform::DiskVolume& volume : *volumes) {
    if (volume.label != kDataLabel) continue;
    if (volume.mountPoint.empty()) {
      return Fail(fmt::format(
          "the data partition {} ({}) is not mounted; mount it and start deployer again",
          volume.device, Quote(kDataLabel)));
    }
    return volume.mountPoint;
  }
  return Fail(
      fmt::format("no partition labelled {} on the drive of {}", Quote(kDataLabel), boot.string()));
}

std::vector<std::string> CheckLayout(const fs::path& boot, const fs::path& data) {
  struct Part {
    const fs::path* root;
    const char* path;
    platform::FileKind kind;
  };
  using platform::FileKind;
  std::vector<std::string> problems;
  for (const Part& part :
       {Part{&boot, "deployer.exe", FileKind::kRegular}, Part{&boot, "bootmgr", FileKind::kRegular},
        Part{&boot, "sources/boot.wim", FileKind::kRegular},
        Part{&boot, "boot", FileKind::kDirectory}, Part{&boot, "efi", FileKind::kDirectory},
        Part{&data, "BV/install.wim", FileKind::kRegular},
        Part{&data, "Softwares", FileKind::kDirectory},
        Part{&data, "Drivers", FileKind::kDirectory}, Part{&data, "Logs", FileKind::kDirectory},
        Part{&data, "templates", FileKind::kDirectory}}) {
    Result<platform::FileInfo> info = platform::Lstat(*part.root / part.path);
    const char* partition = part.root == &boot ? "boot" : "data";
    if (!info) {
      problems.push_back(fmt::format("{} partition: {} is missing", partition, part.path));
    } else if (info->kind != part.kind) {
      problems.push_back(fmt::format("{} partition: {} is not a {}", partition, part.path,
                                     part.kind == FileKind::kRegular ? "file" : "folder"));
    } else if (part.kind == FileKind::kRegular && info->size == 0) {
      problems.push_back(fmt::format("{} partition: {} is empty", partition, part.path));
    }
  }
  return problems;
}

Result<Media> ReadMedia(const fs::path& boot, const fs::path& data) {
  Media media{boot, data, {}, {}, {}};
  Result<std::vector<Script>> scripts = ReadRecordFile<Script>(
      data / "Softwares" / "scripts.json", "Softwares/scripts.json", parseScriptsFile);
  if (!scripts) return Fail(scripts.error());
  media.scripts = std::move(*scripts);
  Result<std::vector<DownloadedSoftwareRecord>> downloads =
      ReadRecordFile<DownloadedSoftwareRecord>(data / "Softwares" / "downloaded.json",
                                               "Softwares/downloaded.json",
                                               parseDownloadedSoftwareRecords);
  if (!downloads) return Fail(downloads.error());
  media.downloads = std::move(*downloads);
  Result<std::vector<MediaTemplate>> templates = ReadTemplates(data / "templates");
  if (!templates) return Fail(templates.error());
  media.templates = std::move(*templates);
  return media;
}

}  // namespace brevault::deployer
