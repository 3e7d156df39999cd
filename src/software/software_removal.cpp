/*
 * Turns package identifiers and record paths into absolute paths under "Softwares", and removes or
 * opens what they name. Each path helper goes through softwareDownloadRelativePathAbsolute, which
 * accepts only a non-empty path that EntryInsideBase places inside the base.
 * DeleteDownloadedSoftware takes the shared files lock, reserves the identifier, and then, under
 * the records mutex, reads the records. It keeps the folders that other records still need,
 * deletes this package's version folders, and rewrites the records without its entry.
 * OpenDownloadedSoftwareLocation releases the records mutex before touching the disk and opens a
 * folder only for a completed download.
 */
#include "software/software_removal.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "app/app.h"
#include "app/data_layout.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "platform/desktop.h"
#include "platform/file_system.h"
#include "software/software_files_lock.h"
#include "software/software_operations.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

using platform::FileKind;

std::string Outside(std::string_view label, std::string_view path) {
  return fmt::format("{} {} is outside the software downloads directory", label, Quote(path));
}

// Absent: nothing to remove. A link or a non-folder is refused.
Result<bool> InspectFolder(const std::filesystem::path& path, std::string_view what,
                           std::string_view pathLabel) {
  // The kind check below relies on Lstat reporting a link as a link, so a linked folder is refused
  // instead of being followed into.
  Result<platform::FileInfo> info = platform::Lstat(path);
  std::string quoted = Quote(path.string());
  if (!info) {
    // A missing folder is a plain false, so removing something already gone succeeds.
    if (IsNotExist(info.error())) return false;
    return Fail(fmt::format("failed to inspect {} {}", what, quoted), info.error());
  }
  if (info->kind == FileKind::kSymlink) {
    return Fail(fmt::format("{} {} is a symbolic link", what, quoted));
  }
  if (info->kind != FileKind::kDirectory) {
    // This message uses pathLabel, while the two above use what.
    return Fail(fmt::format("{} {} is not a directory", pathLabel, quoted));
  }
  return true;
}

// The one element by which `versionFolder` lies inside `packageFolder`.
std::optional<std::string> DirectChildName(const std::filesystem::path& packageFolder,
                                           const std::filesystem::path& versionFolder) {
  // lexically_relative works on the text only. With package "S/Contoso/Tool": "S/Contoso/Tool/1.2"
  // gives "1.2" and is accepted; ".../Tool/1.2/x" gives "1.2/x"; ".../Tool" gives "."; an
  // unrelated path gives "" or "../...". All three of those are refused.
  std::filesystem::path relative = versionFolder.lexically_relative(packageFolder);
  std::string text = relative.generic_string();
  if (text.empty() || text == "." || text == ".." || text.starts_with("../") ||
      relative.is_absolute() || text.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

Result<bool> HoldsPackageManifest(const std::filesystem::path& folder,
                                  const std::string& packageId) {
  std::filesystem::path manifest = folder / (packageId + ".installer.yaml");
  Result<platform::FileInfo> info = platform::Lstat(manifest);
  if (!info) {
    if (IsNotExist(info.error())) return false;
    return Fail(fmt::format("failed to inspect software manifest {}", Quote(manifest.string())),
                info.error());
  }
  // Only a regular file counts. A link or folder with the manifest's name does not mark the folder
  // as this package's.
  return info->kind == FileKind::kRegular;
}

Status RemoveVersionFolders(const std::filesystem::path& packageFolder,
                            const std::string& packageId, const std::string& versionName,
                            const std::set<std::string>& keep) {
  Result<std::vector<platform::FolderEntry>> entries = platform::ListFolder(packageFolder);
  if (!entries) {
    return Fail(
        fmt::format("failed to list software package folder {}", Quote(packageFolder.string())),
        entries.error());
  }
  for (const platform::FolderEntry& entry : *entries) {
    // keep holds lower-case names, so each entry is lowered before the lookup. Files and links
    // directly in the package folder are never touched.
    if (entry.kind != FileKind::kDirectory || keep.contains(ToLowerAscii(entry.name))) continue;
    std::filesystem::path folder = packageFolder / entry.name;
    // The requested version folder is removed without the manifest test. Any other folder goes
    // only when it holds "<id>.installer.yaml".
    if (entry.name != versionName) {
      Result<bool> ours = HoldsPackageManifest(folder, packageId);
      // Any error stops the loop, and folders already removed stay removed.
      if (!ours) return Fail(ours.error());
      if (!*ours) continue;
    }
    if (Status removed = platform::RemoveTree(folder); !removed) {
      return Fail(
          fmt::format("failed to remove software version folder {}", Quote(folder.string())),
          removed.error());
    }
  }
  return Ok();
}

Status RemoveIfEmpty(const std::filesystem::path& packageFolder) {
  std::string quoted = Quote(packageFolder.string());
  Result<std::vector<platform::FolderEntry>> left = platform::ListFolder(packageFolder);
  if (!left) {
    // The package folder vanishing in the meantime counts as done, and so does a removal that
    // finds it gone.
    if (IsNotExist(left.error())) return Ok();
    return Fail(fmt::format("failed to inspect remaining software package files {}", quoted),
                left.error());
  }
  if (!left->empty()) return Ok();
  if (Status removed = platform::RemoveEntry(packageFolder);
      !removed && !IsNotExist(removed.error())) {
    return Fail(fmt::format("failed to remove empty software package folder {}", quoted),
                removed.error());
  }
  return Ok();
}

const DownloadedSoftwareRecord* FindRecord(const std::vector<DownloadedSoftwareRecord>& records,
                                           const std::string& packageId) {
  // Finds the first record whose identifier matches exactly, case included.
  auto found = std::find_if(records.begin(), records.end(),
                            [&](const auto& record) { return record.packageId == packageId; });
  return found == records.end() ? nullptr : &*found;
}

std::string NoRecord(const std::string& packageId) {
  return fmt::format("no downloaded software record found for {}", Quote(packageId));
}

// "Contoso/Tool" for 'Contoso.Tool'; empty without a manifest path.
std::string PackageFolderOf(std::string_view packageId) {
  // Asks for a version folder with the placeholder "0.0.0" and cuts it at the last slash:
  // "Contoso/Tool/0.0.0" becomes "Contoso/Tool".
  std::string versionFolder = softwarePackageVersionFolder(packageId, "0.0.0");
  if (versionFolder.empty()) return "";
  return versionFolder.substr(0, versionFolder.rfind('/'));
}

// Adds, lower-cased, the folder directly below `packageFolder` that holds the installer of each
// of `records` and of their nested records. Compared without regard to case, as Windows finds
// them on the stick.
void CollectNeededVersionFolders(const std::vector<DownloadedSoftwareRecord>& records,
                                 const std::string& packageFolder, std::set<std::string>& needed) {
  // The trailing slash keeps "contoso/tool" from matching "contoso/toolbox/...". For
  // "Contoso/Tool/1.2/setup.exe", below is "1.2/setup.exe" and "1.2" is added. An installer lying
  // directly in the package folder adds nothing.
  std::string prefix = ToLowerAscii(packageFolder) + "/";
  for (const DownloadedSoftwareRecord& record : records) {
    // Installer paths that EntryInsideBase rejects are skipped, but that record's nested
    // dependencies are still walked.
    std::optional<std::string> installer = EntryInsideBase(TrimSpace(record.installerPath));
    if (installer && ToLowerAscii(*installer).starts_with(prefix)) {
      std::string_view below = std::string_view(*installer).substr(prefix.size());
      size_t slash = below.find('/');
      if (slash != below.npos) needed.insert(ToLowerAscii(below.substr(0, slash)));
    }
    if (record.dependencies) {
      CollectNeededVersionFolders(*record.dependencies, packageFolder, needed);
    }
  }
}

}  // namespace

Result<std::filesystem::path> softwareDownloadRelativePathAbsolute(
    const std::filesystem::path& base, std::string_view relativePath, std::string_view label) {
  std::string_view trimmed = TrimSpace(relativePath);
  // The emptiness test uses the trimmed text, but the outside message quotes the path as given.
  if (trimmed.empty()) return Fail(fmt::format("{} is required", label));
  std::optional<std::string> inside = EntryInsideBase(trimmed);
  if (!inside) return Fail(Outside(label, relativePath));
  std::error_code error;
  // The result depends on the current directory when base is relative. A failure surfaces as a
  // system error tagged "abs".
  std::filesystem::path absoluteBase = std::filesystem::absolute(base, error);
  if (error) {
    return Fail("failed to resolve software downloads directory",
                SystemError("abs", base.string(), error.value()));
  }
  return absoluteBase / *inside;
}

Result<std::filesystem::path> downloadedSoftwareInstallerAbsolutePath(
    const std::filesystem::path& base, const DownloadedSoftwareRecord& record) {
  // Checked here so an empty installer path gets its own message rather than the generic "is
  // required".
  if (TrimSpace(record.installerPath).empty()) {
    return Fail("downloaded software record has no installer path");
  }
  return softwareDownloadRelativePathAbsolute(base, record.installerPath, "installer path");
}

Result<std::filesystem::path> softwareDownloadPackageRootAbsolutePath(
    const std::filesystem::path& base, std::string_view packageId) {
  std::string packageFolder = PackageFolderOf(packageId);
  // Empty means the identifier has no manifest path.
  if (packageFolder.empty()) {
    return Fail(fmt::format("cannot derive a download folder for package {}", Quote(packageId)));
  }
  return softwareDownloadRelativePathAbsolute(base, packageFolder, "software package path");
}

Result<std::filesystem::path> softwareDownloadPackageVersionAbsolutePath(
    const std::filesystem::path& base, std::string_view packageId, std::string_view version) {
  std::string versionFolder = softwarePackageVersionFolder(packageId, version);
  if (versionFolder.empty()) {
    return Fail(fmt::format("cannot derive a download folder for package {} version {}",
                            Quote(packageId), Quote(version)));
  }
  return softwareDownloadRelativePathAbsolute(base, versionFolder, "software package version path");
}

Status removeSoftwareDownloadPackageFiles(const std::filesystem::path& packageFolder,
                                          const std::string& packageId,
                                          const std::filesystem::path& versionFolder,
                                          const std::set<std::string>& keep) {
  Result<bool> packageExists =
      InspectFolder(packageFolder, "software package folder", "software package path");
  if (!packageExists) return Fail(packageExists.error());
  // No package folder means no version folders either, so nothing is inspected further.
  if (!*packageExists) return Ok();
  // Checked before anything is deleted, so a version path outside the package folder removes
  // nothing.
  std::optional<std::string> versionName = DirectChildName(packageFolder, versionFolder);
  if (!versionName) {
    return Fail(fmt::format("software package version path {} is not directly inside {}",
                            Quote(versionFolder.string()), Quote(packageFolder.string())));
  }
  Result<bool> versionExists = InspectFolder(versionFolder, "software package version folder",
                                             "software package version path");
  // A missing version folder is only false, not an error: the other version folders of the package
  // are still removed.
  if (!versionExists) return Fail(versionExists.error());
  if (Status removed = RemoveVersionFolders(packageFolder, packageId, *versionName, keep);
      !removed) {
    return removed;
  }
  // Runs only after every version folder was handled, so the package folder goes only when nothing
  // else lived in it.
  return RemoveIfEmpty(packageFolder);
}

Status DeleteDownloadedSoftware(App& app, const std::string& packageId) {
  std::string id(TrimSpace(packageId));
  // Rejects identifiers with no manifest path using the same placeholder as PackageFolderOf, so
  // the folder derived later is never empty.
  if (softwarePackageVersionFolder(id, "0.0.0").empty()) {
    return Fail(fmt::format("package ID {} is invalid", Quote(id)));
  }
  // writing lives until return, so every deletion and the records rewrite happen while a flash
  // cannot copy the folder. It is taken before the reservation so a flash refusal reserves
  // nothing.
  Result<std::shared_ptr<platform::ByteLock>> writing = LockSoftwareFilesForWriting();
  if (!writing) return Fail(writing.error());
  if (!tryReserveSoftwareOperation(app, id)) {
    return Fail(fmt::format("software package {} has an active operation", Quote(id)));
  }
  // Declared only after a successful reservation, so a refused call never releases another
  // caller's reservation. It is destroyed before id, which it refers to.
  struct Release {
    App& app;
    const std::string& id;
    ~Release() { releaseSoftwareOperation(app, id); }
  } release{app, id};

  // Held through the read, the deletions and the write, so no other records update can slip in
  // between and be overwritten.
  std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
  Result<std::vector<DownloadedSoftwareRecord>> records = readDownloadedSoftwareRecordsUnlocked();
  if (!records) return Fail(records.error());
  const DownloadedSoftwareRecord* record = FindRecord(*records, id);
  if (!record) return Fail(NoRecord(id));
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return Fail(softwares.error());
  Result<std::filesystem::path> packageFolder =
      softwareDownloadPackageRootAbsolutePath(*softwares, id);
  if (!packageFolder) return Fail(packageFolder.error());
  Result<std::filesystem::path> versionFolder =
      softwareDownloadPackageVersionAbsolutePath(*softwares, id, record->version);
  if (!versionFolder) return Fail(versionFolder.error());
  // Another download may carry this package nested in its record, at this version or another:
  // its installer stays, so that download still deploys what its record promises.
  std::vector<DownloadedSoftwareRecord> others = *records;
  // record points into *records, so its offset there is the same index in the copy. Example: the
  // record at data()+2 erases others[2].
  others.erase(others.begin() + (record - records->data()));
  std::set<std::string> needed;
  CollectNeededVersionFolders(others, PackageFolderOf(id), needed);
  if (Status removed =
          removeSoftwareDownloadPackageFiles(*packageFolder, id, *versionFolder, needed);
      !removed) {
    return removed;
  }
  // The records are rewritten only after the files are gone. If a removal fails, the record stays
  // and the deletion can be run again.
  return writeDownloadedSoftwareRecordsUnlocked(others);
}

Status OpenDownloadedSoftwareLocation(App& app, const std::string& packageId) {
  std::string id(TrimSpace(packageId));
  if (id.empty()) return Fail("package ID is required");
  Result<std::vector<DownloadedSoftwareRecord>> records;
  {
    // The records mutex covers only the read. The file checks and the desktop call below run
    // without it.
    std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
    records = readDownloadedSoftwareRecordsUnlocked();
  }
  if (!records) return Fail(records.error());
  const DownloadedSoftwareRecord* record = FindRecord(*records, id);
  if (!record) return Fail(NoRecord(id));
  if (record->status != kDownloadStatusCompleted) {
    return Fail(fmt::format("software package {} does not have a completed download", Quote(id)));
  }
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return Fail(softwares.error());
  Result<std::filesystem::path> installer =
      downloadedSoftwareInstallerAbsolutePath(*softwares, *record);
  if (!installer) return Fail(installer.error());
  // The folder shown is the installer's parent, taken from the record's path once that path is
  // confirmed inside "Softwares".
  std::filesystem::path folder = installer->parent_path();
  std::string quoted = Quote(folder.string());
  Result<platform::FileInfo> info = platform::Lstat(folder);
  if (!info) {
    if (IsNotExist(info.error())) {
      return Fail(fmt::format("downloaded software location {} does not exist", quoted));
    }
    return Fail(fmt::format("failed to inspect downloaded software location {}", quoted),
                info.error());
  }
  // Because Lstat reports links as links, a link at this place is refused here as not a directory.
  if (info->kind != FileKind::kDirectory) {
    return Fail(fmt::format("downloaded software location {} is not a directory", quoted));
  }
  if (app.app == nullptr) return Fail("application is not initialized");
  if (Status opened = platform::OpenWithDesktop(folder.string()); !opened) {
    return Fail(fmt::format("failed to open downloaded software location {}", quoted),
                opened.error());
  }
  return Ok();
}

}  // namespace brevault
