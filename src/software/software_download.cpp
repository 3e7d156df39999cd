/*
 * Downloads a winget package and its dependencies into the Softwares folder and records the
 * outcome in downloaded.json. DownloadSoftware checks the id and version, takes the software files
 * write lock, reserves the id and refuses a package already completed at top level, then starts
 * runSoftwareDownload in the background. That resolves metadata, and DownloadAll resolves the
 * dependency graph, reserves every dependency id, reads the records once and runs NodeDownload on
 * each node in `orderedNodes` order. The root record is written only when all nodes succeed; any
 * failure goes to failSoftwareDownload. Progress events report one overall percentage under the
 * requested id.
 */
#include "software/software_download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/data_layout.h"
#include "app/events.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "software/software_download_client.h"
#include "software/software_download_names.h"
#include "software/software_files_lock.h"
#include "software/software_operations.h"
#include "software/software_removal.h"
#include "software/winget.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

constexpr const char* kProgressEvent = "software-download:progress";

// The payload always carries all four keys; `error` is "" unless a failure is reported.
void EmitProgress(App& app, const std::string& packageId, const char* status, int progress,
                  const std::string& error = "") {
  Json payload = Json::object();
  payload["packageId"] = packageId;
  payload["status"] = status;
  payload["progress"] = progress;
  payload["error"] = error;
  EmitEvent(&app, kProgressEvent, payload);
}

// Releases, last first, every identifier reserved for one download.
class Reservations {
 public:
  explicit Reservations(App& app) : app_(app) {}
  ~Reservations() {
    for (auto id = held_.rbegin(); id != held_.rend(); ++id) releaseSoftwareOperation(app_, *id);
  }
  // Takes over an id that was already reserved elsewhere without reserving it again, so this
  // object releases it when it is destroyed.
  void Adopt(const std::string& id) { held_.push_back(id); }
  // Only a successful reservation is recorded, so the destructor never releases an id that another
  // operation holds.
  bool TryReserve(const std::string& id) {
    if (!tryReserveSoftwareOperation(app_, id)) return false;
    held_.push_back(id);
    return true;
  }

 private:
  App& app_;
  std::vector<std::string> held_;
};

struct RequestedPackage {
  std::string id;
  std::string name;
  std::string version;
  downloadedSoftwareMetadata metadata;
};

// The failed record has an empty hash and path. Unset `dependencies` makes the upsert keep the
// stored dependency list; a set list replaces it.
void failSoftwareDownload(App& app, const RequestedPackage& package, const Error& failure,
                          std::optional<std::vector<DownloadedSoftwareRecord>> dependencies) {
  DownloadedSoftwareRecord record{.packageId = package.id,
                                  .name = package.name,
                                  .version = package.version,
                                  .publisher = package.metadata.Publisher,
                                  .siteUrl = package.metadata.SiteUrl,
                                  .sourceUrl = package.metadata.SourceUrl,
                                  .licenseUrl = package.metadata.LicenseUrl,
                                  .status = kDownloadStatusFailed,
                                  .error = failure.message(),
                                  .dependencies = std::move(dependencies)};
  std::string text = failure.message();
  Status written;
  {
    std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
    written = writeDownloadedSoftwareRecordUnlocked(record);
  }
  // A failure to record the failure does not replace the download error; it is appended, so the
  // event still shows why the download failed.
  if (!written) {
    text = fmt::format("{} (recording the failure in downloaded.json also failed: {})", text,
                       written.error().message());
  }
  EmitProgress(app, package.id, "failed", 0, text);
}

std::string ToUpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// `x` is the sum of whole-node percentages: node index times 100 plus the current node's percent.
// Example: 3 nodes with the second (index 1) half done gives x = 150 and 150 / 3 = 50; the last
// node finished gives 300 / 3 = 100. No nodes gives 0, and values above 100 are capped.
int Overall(int64_t x, size_t n) {
  if (n == 0) return 0;
  return static_cast<int>(std::min<int64_t>(x / static_cast<int64_t>(n), 100));
}

// A record can outlive its installer (removed by hand, or by an earlier version of the
// program), so only one whose installer is still there is reused.
bool InstallerPresent(const std::filesystem::path& softwares,
                      const DownloadedSoftwareRecord& record) {
  Result<std::filesystem::path> installer =
      downloadedSoftwareInstallerAbsolutePath(softwares, record);
  if (!installer) return false;
  Result<platform::FileInfo> info = platform::Lstat(*installer);
  return info && info->kind == platform::FileKind::kRegular;
}

// Searches depth-first through top-level records and their nested dependencies, needing an exact
// id, version and completed status. The pointer points into `records`, so it is valid only while
// that vector is alive and unchanged.
const DownloadedSoftwareRecord* FindReusable(const std::vector<DownloadedSoftwareRecord>& records,
                                             const std::filesystem::path& softwares,
                                             const std::string& id, const std::string& version) {
  for (const DownloadedSoftwareRecord& record : records) {
    if (record.packageId == id && record.version == version &&
        record.status == kDownloadStatusCompleted && InstallerPresent(softwares, record)) {
      return &record;
    }
    if (record.dependencies) {
      if (const DownloadedSoftwareRecord* found =
              FindReusable(*record.dependencies, softwares, id, version)) {
        return found;
      }
    }
  }
  return nullptr;
}

// A node whose record is not set yet is left out, so a list built mid-download holds only the
// nodes that have run.
std::vector<DownloadedSoftwareRecord> RecordsOf(const std::vector<softwareDownloadNode*>& nodes) {
  std::vector<DownloadedSoftwareRecord> records;
  for (const softwareDownloadNode* node : nodes) {
    if (node->record) records.push_back(*node->record);
  }
  return records;
}

// Status, hash and path are left empty here; Run fills them once the node succeeds or fails.
DownloadedSoftwareRecord NodeRecord(const softwareDownloadNode& node) {
  return {.packageId = node.packageID,
          .name = node.name,
          .version = node.version,
          .minimumVersion = node.minimumVersion,
          .publisher = node.metadata.Publisher,
          .siteUrl = node.metadata.SiteUrl,
          .sourceUrl = node.metadata.SourceUrl,
          .licenseUrl = node.metadata.LicenseUrl,
          .dependencies = RecordsOf(node.dependencies)};
}

// Downloads one graph node. `index_` and `count_` place this node's share in the overall progress.
// `requestedId_` is a reference, so the caller's string must outlive the object.
class NodeDownload {
 public:
  NodeDownload(App& app, const std::string& requestedId, size_t index, size_t count)
      : app_(app), requestedId_(requestedId), index_(index), count_(count) {}

  Status Run(softwareDownloadNode& node, const std::vector<DownloadedSoftwareRecord>& records);

 private:
  // Events for every node go out under the requested package's id and not the node's own id, so
  // one progress bar covers the whole graph.
  void Emit(const char* status, int64_t x) {
    EmitProgress(app_, requestedId_, status, Overall(x, count_));
  }
  Result<std::string> Fetch(softwareDownloadNode& node, const std::filesystem::path& folder);

  App& app_;
  const std::string& requestedId_;
  int64_t index_;
  size_t count_;
};

// The folder may already hold this installer for another download (the same package nested in
// another record): it is replaced only by a complete file whose hash matched.
Result<std::string> NodeDownload::Fetch(softwareDownloadNode& node,
                                        const std::filesystem::path& folder) {
  // The manifest is written before the installer is fetched, so it is already in the folder even
  // when the download fails afterwards.
  std::filesystem::path manifest = folder / (node.packageID + ".installer.yaml");
  if (Status saved = platform::WriteFileAtomic(manifest, node.rawManifest, 0644); !saved) {
    return Fail("failed to save winget manifest", saved.error());
  }
  Emit("downloading", 100 * index_);
  InstallerTransferLimits limits;
  limits.idle = app_.software.downloadSettings.idleReadLimit;
  Result<ReceivedInstaller> received = downloadInstallerFileWithLimits(
      app_.software.downloadSettings, std::string(TrimSpace(node.installer.InstallerUrl)),
      folder / node.installerFileName,
      [&](int64_t copied, int64_t total) {
        // Example: 30 of 60 bytes copied gives 50, reported as x = 100 * index + 50; the clamp
        // keeps any overshoot inside the node's own 100.
        int64_t percent = std::clamp<int64_t>(copied * 100 / total, 0, 100);
        Emit("downloading", 100 * index_ + percent);
      },
      limits);
  if (!received) return Fail(received.error());
  Emit("verifying-hash", 100 * index_ + 100);
  if (Status verified = verifyInstallerHash(received->sha256(), node.installer.InstallerSha256);
      !verified) {
    return Fail(verified.error());
  }
  // Reached only after the hash matched, so an unfinished or mismatching file never takes the
  // installer's final name.
  if (Status installed = received->Install(); !installed) return Fail(installed.error());
  return received->sha256();
}

Status NodeDownload::Run(softwareDownloadNode& node,
                         const std::vector<DownloadedSoftwareRecord>& records) {
  // The record is set before any step that can fail, so the `fail` lambda can always mark it, and
  // the caller reads a failed record with its error from the node.
  node.record = NodeRecord(node);
  auto fail = [&](const Error& error) -> Status {
    node.record->status = kDownloadStatusFailed;
    node.record->error = error.message();
    return Fail(error);
  };
  Result<std::filesystem::path> softwares = EnsureSoftwaresDir();
  if (!softwares) return fail(softwares.error());
  // Reuse applies only to dependencies; the requested package is always downloaded again.
  if (node.packageID != requestedId_) {
    if (const DownloadedSoftwareRecord* done =
            FindReusable(records, *softwares, node.packageID, node.version)) {
      // The stored record keeps its status, hash and path, but takes this graph's minimum version
      // and dependency list.
      DownloadedSoftwareRecord reused = *done;
      reused.minimumVersion = node.minimumVersion;
      reused.dependencies = RecordsOf(node.dependencies);
      node.record = reused;
      // A reused node counts as fully done in the overall progress.
      Emit("downloading", 100 * index_ + 100);
      return Ok();
    }
  }
  std::string relativeFolder = softwarePackageVersionFolder(node.packageID, node.version);
  if (relativeFolder.empty()) {
    return fail(Error(fmt::format("cannot derive a download folder for {} {}",
                                  Quote(node.packageID), Quote(node.version))));
  }
  std::filesystem::path folder = *softwares / relativeFolder;
  if (Status made = platform::MakeDirs(folder); !made) {
    return fail(Error::Wrap(
        fmt::format("failed to create download folder {}", Quote(folder.string())), made.error()));
  }
  Result<std::string> digest = Fetch(node, folder);
  if (!digest) return fail(digest.error());
  node.record->status = kDownloadStatusCompleted;
  // The hash is stored in upper case, and the path is relative to Softwares with "/" as its
  // separator.
  node.record->installerHash = ToUpperAscii(*digest);
  node.record->installerPath = relativeFolder + "/" + node.installerFileName;
  return Ok();
}

}  // namespace

// SourceUrl is always derived from the id and version. The other three fields come from cached
// details, or else from a fresh details lookup; if that lookup fails it is ignored and they stay
// empty.
downloadedSoftwareMetadata resolveDownloadedSoftwareMetadata(App& app, const std::string& packageId,
                                                             const std::string& version) {
  downloadedSoftwareMetadata metadata;
  metadata.SourceUrl = wingetManifestBrowseURL(packageId, version);
  std::optional<SoftwareSearchResult> details = cachedSoftwareDetails(app, packageId);
  if (!details) {
    if (Result<SoftwareSearchResult> looked = GetSoftwareDetails(app, packageId)) details = *looked;
  }
  if (details) {
    metadata.Publisher = details->publisher;
    metadata.SiteUrl = details->siteUrl;
    metadata.LicenseUrl = details->licenseUrl;
  }
  return metadata;
}

namespace {

// Steps 4 to 8 of a download; the requested package's failure comes back with the dependency
// records to store beside it (unset: keep the stored ones).
struct DownloadFailure {
  Error error;
  std::optional<std::vector<DownloadedSoftwareRecord>> dependencies;
};

// The requested id is already reserved by the caller, so the loop skips it. A dependency held by
// another operation stops the run before any file is fetched. The records are read once, under the
// mutex, and that list is used for every reuse check. Failures after a node has run carry the
// root's dependency records, so the stored entry shows how far this attempt got.
std::expected<void, DownloadFailure> DownloadAll(App& app, const RequestedPackage& package,
                                                 Reservations& reservations) {
  EmitProgress(app, package.id, "fetching-manifest", 0);
  Result<std::unique_ptr<softwareDownloadGraph>> graph = resolveSoftwareDownloadGraph(
      app, package.id, package.name, package.version, package.metadata);
  if (!graph) return std::unexpected(DownloadFailure{graph.error(), std::nullopt});
  for (const softwareDownloadNode* node : (*graph)->orderedNodes) {
    // Reservations made before a failure stay in `reservations`, so the caller's object releases
    // them when it is destroyed.
    if (node->packageID == package.id || reservations.TryReserve(node->packageID)) continue;
    return std::unexpected(
        DownloadFailure{Error(fmt::format("dependency {} has an active software operation",
                                          Quote(node->packageID))),
                        std::nullopt});
  }
  Result<std::vector<DownloadedSoftwareRecord>> records;
  {
    std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
    records = readDownloadedSoftwareRecordsUnlocked();
  }
  if (!records) return std::unexpected(DownloadFailure{records.error(), std::nullopt});

  softwareDownloadNode& root = *(*graph)->root;
  const std::vector<softwareDownloadNode*>& nodes = (*graph)->orderedNodes;
  for (size_t i = 0; i < nodes.size(); ++i) {
    softwareDownloadNode& node = *nodes[i];
    // A temporary per node; it holds a reference to `package.id`, which lives in the caller's
    // `package` for the whole loop.
    Status done = NodeDownload(app, package.id, i, nodes.size()).Run(node, *records);
    if (done) continue;
    Error error = done.error();
    // Only a dependency's error is prefixed with its id and copied into its own record; the root's
    // error is kept as it is.
    if (&node != &root) {
      error = Error::Wrap(fmt::format("dependency {}", Quote(node.packageID)), error);
      node.record->error = error.message();
    }
    return std::unexpected(DownloadFailure{error, RecordsOf(root.dependencies)});
  }
  Status written;
  {
    std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
    // Upserted under the mutex, so a record another download wrote since the earlier read is kept
    // and not overwritten.
    written = writeDownloadedSoftwareRecordUnlocked(*root.record);
  }
  if (!written) {
    return std::unexpected(DownloadFailure{written.error(), RecordsOf(root.dependencies)});
  }
  EmitProgress(app, package.id, "completed", 100);
  return {};
}

}  // namespace

// The requested id was reserved by DownloadSoftware; adopting it here releases it, together with
// the dependency ids, when this function returns.
void runSoftwareDownload(App& app, const std::string& packageId, const std::string& name,
                         const std::string& version) {
  Reservations reservations(app);
  reservations.Adopt(packageId);
  RequestedPackage package{packageId, name, version,
                           resolveDownloadedSoftwareMetadata(app, packageId, version)};
  auto outcome = DownloadAll(app, package, reservations);
  if (!outcome) {
    failSoftwareDownload(app, package, outcome.error().error,
                         std::move(outcome.error().dependencies));
  }
}

// Returning Ok means only that the download was started; its result arrives through progress
// events and downloaded.json. Each early return after the reservation releases the id by hand,
// because no Reservations object owns it yet. Only a completed top-level record blocks a new
// download; a failed one is tried again.
Status DownloadSoftware(App& app, const std::string& packageId, const std::string& name,
                        const std::string& version) {
  std::string id(TrimSpace(packageId));
  std::string trimmedVersion(TrimSpace(version));
  if (wingetManifestPath(id, trimmedVersion).empty()) {
    return Fail(fmt::format("package {} with version {} is not a valid winget package pair",
                            Quote(id), Quote(trimmedVersion)));
  }
  if (Status storable = checkSoftwareDownloadStorable(id, trimmedVersion); !storable) {
    return storable;
  }
  // Held until the background task ends.
  Result<std::shared_ptr<platform::ByteLock>> writing = LockSoftwareFilesForWriting();
  if (!writing) return Fail(writing.error());
  if (!tryReserveSoftwareOperation(app, id)) {
    return Fail(fmt::format("{} already has an active software operation", id));
  }
  Result<std::vector<DownloadedSoftwareRecord>> records;
  {
    std::lock_guard lock(app.software.downloadedSoftwareRecordsMu);
    records = readDownloadedSoftwareRecordsUnlocked();
  }
  if (!records) {
    releaseSoftwareOperation(app, id);
    return Fail("failed to check downloaded software records", records.error());
  }
  for (const DownloadedSoftwareRecord& record : *records) {
    if (record.packageId == id && record.status == kDownloadStatusCompleted) {
      releaseSoftwareOperation(app, id);
      return Fail(fmt::format("software package {} is already downloaded", Quote(id)));
    }
  }
  // The task holds a copy of the write lock's shared pointer, so the lock stays held until the
  // task is destroyed; `app` is captured by reference and must outlive it.
  auto task = [&app, id, name, trimmedVersion, writing = *writing] {
    runSoftwareDownload(app, id, name, trimmedVersion);
  };
  if (app.software.runInBackground) {
    app.software.runInBackground(task);
  } else {
    std::thread(task).detach();
  }
  return Ok();
}

}  // namespace brevault
