/*
 * Turns each JSON description in a folder into a DiskHardware entry for a disk image, marked
 * virtual, removable and on the USB bus. Listing skips non-regular entries and names not ending in
 * ".json". It reads each description and checks that its image stays inside the folder and is a
 * regular file. A bad description is logged and skipped rather than failing the whole list. Disk
 * numbers follow the order in which disks are accepted.
 */
#include "platform/linux/virtual_disks.h"

#include <fmt/format.h>

#include "common/json.h"
#include "common/log.h"
#include "common/path_rules.h"
#include "platform/file_system.h"

namespace brevault::platform {

namespace fs = std::filesystem;

namespace {

struct VirtualDriveFile {
  std::string image, vendor, product, serial, uniqueId;
};

Result<VirtualDriveFile> ParseVirtualDriveFile(std::string_view text) {
  Result<Json> json = ParseJson(text);
  if (!json) return Fail(json.error());
  // The field reads run inside ReadJsonRecord, which gives either the filled record or its error.
  return ReadJsonRecord<VirtualDriveFile>([&] {
    RequireJsonObject(*json);
    return VirtualDriveFile{StringField(*json, "image"), StringField(*json, "vendor"),
                            StringField(*json, "product"), StringField(*json, "serial"),
                            StringField(*json, "uniqueId")};
  });
}

// The image stays inside the folder: a relative path without any "..".
bool IsImageInsideFolder(const std::string& image) {
  if (!EntryInsideBase(image)) return false;
  // Each path element is checked on its own, so "a/../../b" is refused even when the path as a
  // whole is relative.
  for (const fs::path& element : fs::path(image)) {
    if (element == "..") return false;
  }
  return true;
}

Result<DiskHardware> ReadVirtualDrive(const fs::path& folder, const std::string& fileName) {
  Result<std::string> text = ReadFile(folder / fileName);
  if (!text) return Fail(text.error());
  Result<VirtualDriveFile> file = ParseVirtualDriveFile(*text);
  if (!file) return Fail(file.error());
  if (!IsImageInsideFolder(file->image)) {
    return Fail(
        fmt::format("image {} is not a path inside {}", Quote(file->image), folder.string()));
  }
  // absolute plus lexically_normal gives one spelled-out device path; symbolic links are not
  // resolved here.
  fs::path image = fs::absolute(folder / file->image).lexically_normal();
  // Lstat rather than stat, so an image that is a symbolic link fails the regular-file check below
  // instead of being followed.
  Result<FileInfo> info = Lstat(image);
  if (!info) return Fail(info.error());
  if (info->kind != FileKind::kRegular) {
    return Fail(fmt::format("image {} is not a regular file", image.string()));
  }
  DiskHardware disk;
  disk.device = image.string();
  disk.isVirtual = true;
  disk.bus = DiskBus::kUsb;
  disk.removableMedia = true;
  disk.vendor = file->vendor;
  disk.product = file->product;
  disk.serial = file->serial;
  disk.uniqueId = file->uniqueId;
  // The size is the image file's length, e.g. a 1 GiB image reports 1073741824 bytes.
  disk.sizeBytes = static_cast<int64_t>(info->size);
  return disk;
}

}  // namespace

Result<std::vector<DiskHardware>> ListVirtualDisks(const fs::path& folder) {
  Result<std::vector<FolderEntry>> entries = ListFolder(folder);
  if (!entries) return Fail("failed to list virtual drives", entries.error());
  std::vector<DiskHardware> disks;
  for (const FolderEntry& entry : *entries) {
    // Entries that are not regular files are skipped without a log line, as are names that do not
    // end in ".json".
    if (entry.kind != FileKind::kRegular || !entry.name.ends_with(".json")) continue;
    // The check comes before the read, so at most kMaxDiskNumber + 1 disks are kept, numbered 0
    // through kMaxDiskNumber.
    if (static_cast<int>(disks.size()) > kMaxDiskNumber) break;
    Result<DiskHardware> disk = ReadVirtualDrive(folder, entry.name);
    if (!disk) {
      LogLine(fmt::format("virtual drive {} left out: {}", (folder / entry.name).string(),
                          disk.error().message()));
      continue;
    }
    // The number is the disk's position among accepted disks, so a skipped description leaves no
    // gap.
    disk->number = static_cast<int>(disks.size());
    disks.push_back(std::move(*disk));
  }
  return disks;
}

}  // namespace brevault::platform
