/*
 * Locates the media's boot and data volumes in the engine's volume list and loads the data
 * partition's records into a Media value. FindMediaVolumes takes the volume list and start folder;
 * the two roots it finds then feed ReadMedia. ReadMedia reads the scripts file, the download
 * records and the templates folder in that order and stops at the first hard error. Templates that
 * fail to read or parse are kept with their error, and UsableTemplates leaves those out.
 */
#include "media.h"

#include <fmt/format.h>

#include "common/text.h"
#include "library/scripts_file.h"
#include "platform/file_system.h"
#include "platform/utf8_path.h"

namespace brevault::deployer {

namespace fs = std::filesystem;

namespace {

// A record file of the Softwares folder, read by the core's own parser; an absent file is an
// empty list.
template <typename T, typename Parse>
Result<std::vector<T>> ReadRecordFile(const fs::path& path, std::string_view shown, Parse parse) {
  Result<std::string> text = platform::ReadFile(path);
  if (!text) {
    // A missing file is an empty list; any other read or parse failure is wrapped with the `shown`
    // name, e.g. "failed to read Softwares/scripts.json".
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
    // Only regular files whose names end in lowercase ".json" are read; folders and other names
    // are skipped.
    if (entry.kind != platform::FileKind::kRegular || !entry.name.ends_with(".json")) continue;
    Result<std::string> text = platform::ReadFile(folder / platform::PathFromUtf8(entry.name));
    if (!text) {
      // An unreadable template is kept with its error instead of failing the whole listing, so one
      // bad file leaves the others usable.
      templates.push_back({entry.name, Fail("failed to read template", text.error())});
      continue;
    }
    templates.push_back({entry.name, parseTemplate(*text)});
  }
  return templates;
}

}  // namespace

namespace {

bool Holds(const Volume& volume, const fs::path& folder) {
  // Case is folded on both sides so root "d:\" holds "D:\Boot"; a volume with an empty root holds
  // nothing.
  std::string root = ToLowerAscii(volume.root.string());
  std::string path = ToLowerAscii(folder.string());
  return !root.empty() && path.starts_with(root);
}

}  // namespace

Result<MediaVolumes> FindMediaVolumes(const std::vector<Volume>& volumes,
                                      const fs::path& startFolder) {
  const Volume* boot = nullptr;
  for (const Volume& volume : volumes) {
    // With no break, when several volumes hold the folder the last one listed is taken as the boot
    // volume.
    if (Holds(volume, startFolder)) boot = &volume;
  }
  if (boot == nullptr) {
    return Fail(fmt::format("failed to find the drive of {}", startFolder.string()));
  }
  const Volume* data = nullptr;
  for (const Volume& volume : volumes) {
    // The boot volume itself never counts as the data partition, even when it carries the label.
    if (volume.label != kDataLabel || volume.letter == boot->letter) continue;
    bool sameDisk = volume.diskNumber && volume.diskNumber == boot->diskNumber;
    // The first labelled volume is kept until one on the boot disk turns up, which wins and ends
    // the search; a volume without a disk number is never same-disk. E.g. labelled volumes on
    // disks 2 then 1, boot on disk 1, pick the second.
    if (data == nullptr || sameDisk) data = &volume;
    if (sameDisk) break;
  }
  if (data == nullptr) {
    return Fail(fmt::format(
        "no drive labelled {} was found; the stick's data partition is missing or unreadable",
        Quote(kDataLabel)));
  }
  return MediaVolumes{*boot, *data};
}

Result<Media> ReadMedia(const fs::path& boot, const fs::path& data) {
  // The roots are stored as given; the three lists start empty and are filled below in order.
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

namespace brevault::deployer {

std::vector<const MediaTemplate*> UsableTemplates(const Media& media) {
  std::vector<const MediaTemplate*> usable;
  for (const MediaTemplate& file : media.templates) {
    // Keeps the order of media.templates and points into it, so the pointers hold only while
    // `media` lives and its template list is unchanged.
    if (file.parsed) usable.push_back(&file);
  }
  return usable;
}

}  // namespace brevault::deployer
