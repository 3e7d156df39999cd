/*
 * Turns the updater's notifications into the status the front end reads and into the events it
 * receives. ApplyUpdateNotification changes one UpdateStatus in place, with one case per
 * notification kind, and uses the helpers here to copy a release, clear an error and derive a
 * percentage. to_json then serialises that status. UpdateNotificationPayload and
 * UpdateNotificationEventName give each notification's event. FormatPublishedAt is shared by the
 * status and the event payload, so both show a release's time the same way.
 */
#include "update/update_status.h"

namespace brevault {

namespace {

// Both error fields are cleared together, so a status never keeps a stage without its message or
// the reverse.
void ClearError(UpdateStatus& status) {
  status.errorStage.clear();
  status.error.clear();
}

// totalBytes starts as the release's artifact size; progress notifications later overwrite it with
// the transfer's own total.
void TakeRelease(UpdateStatus& status, const ReleaseInfo& release) {
  status.availableVersion = release.version;
  status.releaseName = release.name;
  status.releaseNotes = release.notes;
  status.publishedAt = FormatPublishedAt(release.publishedAt);
  status.totalBytes = release.size;
}

// Whole percent, rounded down and kept within 0..100: 50 of 200 gives 25, 250 of 200 gives 100,
// and a total of 0 or less gives 0.
int64_t Percent(int64_t written, int64_t total) {
  if (total <= 0 || written <= 0) return 0;
  if (written < total) return written * 100 / total;
  return 100;
}

void PutIfNotEmpty(Json& json, const char* key, const std::string& value) {
  if (!value.empty()) json[key] = value;
}

}  // namespace

// An absent time becomes the empty string, which to_json then leaves out. The fraction of a second
// is zeroed on a copy, so the caller's value is untouched.
std::string FormatPublishedAt(const std::optional<Rfc3339Time>& time) {
  if (!time) return "";
  Rfc3339Time whole = *time;
  whole.nanoseconds = 0;
  return whole.Format();
}

void ApplyUpdateNotification(UpdateStatus& status, const UpdateNotification& notification) {
  const std::optional<ReleaseInfo>& release = notification.release;
  // Each case sets the state name. Cases that need a payload stop at once without it, and the
  // status stays as it was.
  switch (notification.kind) {
    case UpdateNotificationKind::kCheckStarted:
      status.state = "checking";
      ClearError(status);
      break;
    case UpdateNotificationKind::kNoUpdate:
      // Nothing is offered any more, so the release fields and all three counters are reset.
      status.state = "up-to-date";
      status.availableVersion.clear();
      status.releaseName.clear();
      status.releaseNotes.clear();
      status.publishedAt.clear();
      status.downloadedBytes = status.totalBytes = status.progress = 0;
      ClearError(status);
      break;
    case UpdateNotificationKind::kUpdateAvailable:
      if (!release) break;
      status.state = "available";
      TakeRelease(status, *release);
      // totalBytes keeps the size TakeRelease just set; only the counts of an earlier download are
      // reset.
      status.downloadedBytes = status.progress = 0;
      ClearError(status);
      break;
    case UpdateNotificationKind::kDownloadStarted:
      status.state = "downloading";
      // The release is optional here; without one, the status keeps what the "available" step
      // stored.
      if (release) TakeRelease(status, *release);
      break;
    case UpdateNotificationKind::kDownloadProgress:
      if (!notification.progress) break;
      status.state = "downloading";
      status.downloadedBytes = notification.progress->written;
      status.totalBytes = notification.progress->total;
      // For example, 50 of 200 bytes gives downloadedBytes 50, totalBytes 200 and progress 25.
      status.progress = Percent(notification.progress->written, notification.progress->total);
      break;
    case UpdateNotificationKind::kVerifying:
      status.state = "verifying";
      // The verifying and installing steps refresh only the version; the name, notes and counters
      // stay from earlier steps.
      if (release) status.availableVersion = release->version;
      break;
    case UpdateNotificationKind::kInstalling:
      status.state = "installing";
      if (release) status.availableVersion = release->version;
      break;
    case UpdateNotificationKind::kUpdateReady:
      status.state = "ready";
      // Progress is forced to 100, whatever the last progress notification said.
      status.progress = 100;
      if (release) TakeRelease(status, *release);
      ClearError(status);
      break;
    case UpdateNotificationKind::kError:
      if (!notification.failure) break;
      // An error changes only the state and the two error texts; the release fields and counters
      // stay as they were.
      status.state = "error";
      status.errorStage = notification.failure->stage;
      status.error = notification.failure->message;
      break;
  }
}

void to_json(Json& json, const UpdateStatus& status) {
  // Resetting to an empty object drops any keys the Json held before. The numbers and both flags
  // are always written.
  json = Json::object();
  json["currentVersion"] = status.currentVersion;
  json["state"] = status.state;
  PutIfNotEmpty(json, "availableVersion", status.availableVersion);
  PutIfNotEmpty(json, "releaseName", status.releaseName);
  PutIfNotEmpty(json, "releaseNotes", status.releaseNotes);
  PutIfNotEmpty(json, "publishedAt", status.publishedAt);
  json["downloadedBytes"] = status.downloadedBytes;
  json["totalBytes"] = status.totalBytes;
  json["progress"] = status.progress;
  PutIfNotEmpty(json, "errorStage", status.errorStage);
  PutIfNotEmpty(json, "error", status.error);
  json["canRestart"] = status.canRestart;
  PutIfNotEmpty(json, "busyReason", status.busyReason);
  json["canCheck"] = status.canCheck;
  PutIfNotEmpty(json, "cannotCheckReason", status.cannotCheckReason);
}

Json UpdateNotificationPayload(const UpdateNotification& notification) {
  // Each of the three records is added only when the notification carries it, so a bare
  // check-start notification gives an empty object.
  Json payload = Json::object();
  if (const auto& release = notification.release) {
    payload["release"] = Json{{"version", release->version},
                              {"name", release->name},
                              {"notes", release->notes},
                              {"publishedAt", FormatPublishedAt(release->publishedAt)},
                              {"size", release->size}};
  }
  if (const auto& progress = notification.progress) {
    payload["progress"] = Json{{"written", progress->written}, {"total", progress->total}};
  }
  if (const auto& failure = notification.failure) {
    payload["error"] = Json{{"stage", failure->stage}, {"message", failure->message}};
  }
  return payload;
}

std::string UpdateNotificationEventName(UpdateNotificationKind kind) {
  switch (kind) {
    case UpdateNotificationKind::kCheckStarted:
      return "updater:check-started";
    case UpdateNotificationKind::kNoUpdate:
      return "updater:no-update";
    case UpdateNotificationKind::kUpdateAvailable:
      return "updater:update-available";
    case UpdateNotificationKind::kDownloadStarted:
      return "updater:download-started";
    case UpdateNotificationKind::kDownloadProgress:
      return "updater:download-progress";
    case UpdateNotificationKind::kVerifying:
      return "updater:verifying";
    case UpdateNotificationKind::kInstalling:
      return "updater:installing";
    case UpdateNotificationKind::kUpdateReady:
      return "updater:update-ready";
    case UpdateNotificationKind::kError:
      return "updater:error";
  }
  // Reached only for a value outside the nine enumerators, because every case returns.
  return "updater:unknown";
}

}  // namespace brevault
