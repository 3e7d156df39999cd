/*
 * Implements Updater against a signed release feed, with steps the caller drives: Check, then
 * DownloadAndInstall, then Restart. Check reads the first reachable provider's feed and keeps its
 * release when it is newer than the running version. DownloadAndInstall takes that release only in
 * the "available" state, downloads it to a staging file beside the executable, checks its size and
 * Ed25519 signature, then syncs and renames it to the ready path. Restart needs the "ready" state
 * and swaps the program in. Each step records a state under mu_ and notifies subscribers.
 */
#include "update/feed_updater.h"

#include <mutex>

#include <fmt/format.h>

#include "common/crypto.h"
#include "platform/current_process.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"
#include "platform/http_client.h"
#include "update/program_swap.h"
#include "update/release_feed.h"
#include "update/semantic_version.h"

namespace brevault {

// Restart returns this when the state is not "ready", so callers can tell it apart from a failed
// swap.
const Error ErrNothingToRestart = Error::Sentinel("nothing to restart");

namespace {

// 1 << 20 = 1048576 bytes, the most a feed body may be.
constexpr uint64_t kMaxFeedBytes = 1 << 20;
constexpr std::chrono::minutes kFeedDeadline{1};

// The state string moves idle → checking → up-to-date or available → downloading → verifying →
// installing → ready, and to "error" from any step that fails; Check is allowed from any state.
class FeedUpdater : public Updater {
 public:
  // restartArguments left empty means Restart reuses the running process's own arguments.
  FeedUpdater(UpdaterOptions options, const std::filesystem::path& executable,
              std::optional<std::vector<std::string>> restartArguments)
      : options_(std::move(options)),
        files_(ProgramFilesFor(executable)),
        restartArguments_(std::move(restartArguments)) {}

  Status Check(std::stop_token stop) override;
  Status DownloadAndInstall(std::stop_token stop) override;
  Status Restart() override;

  std::string State() const override {
    std::lock_guard lock(mu_);
    return state_;
  }

  // A listener added later receives only later notifications; past ones are not replayed.
  void Subscribe(UpdateListener listener) override {
    std::lock_guard lock(mu_);
    listeners_.push_back(std::move(listener));
  }

 private:
  // Beside the executable, so the final rename stays within one file system.
  std::filesystem::path StagingPath() const {
    // For an executable "/x/app" this gives "/x/.app.download".
    return files_.executable.parent_path() /
           fmt::format(".{}.download", files_.executable.filename().string());
  }

  // The state is set before notifying, and listeners are copied under the lock but called after
  // releasing it, so a listener can call State or Subscribe without deadlocking on mu_.
  void Enter(std::string state, UpdateNotification notification) {
    std::vector<UpdateListener> listeners;
    {
      std::lock_guard lock(mu_);
      state_ = std::move(state);
      listeners = listeners_;
    }
    for (const UpdateListener& listener : listeners) listener(notification);
  }

  // Publishes "error" with the stage and message, then hands the same error back to the caller.
  Status Failed(std::string stage, const Error& error) {
    Enter("error", {.kind = UpdateNotificationKind::kError,
                    .failure = UpdateFailure{std::move(stage), error.message()}});
    return Fail(error);
  }

  Result<FeedRelease> ReadFeed(std::stop_token stop) const;
  Status Download(const FeedRelease& release, std::stop_token stop);
  Status Verify(const FeedRelease& release) const;
  Status Install() const;

  const UpdaterOptions options_;
  const ProgramFiles files_;
  const std::optional<std::vector<std::string>> restartArguments_;

  // Guards state_, found_ and listeners_; the other members are const after construction.
  mutable std::mutex mu_;
  std::string state_ = "idle";
  // Holds the release only after a Check that found a newer version; a Check that finds none
  // clears it.
  std::optional<FeedRelease> found_;
  std::vector<UpdateListener> listeners_;
};

// Providers are tried in order and each gets its own one-minute deadline; only a failed request
// moves on to the next, while a fetched body is parsed and returned even if parsing fails. With no
// providers it fails early, so lastError is always set when the loop ends.
Result<FeedRelease> FeedUpdater::ReadFeed(std::stop_token stop) const {
  if (options_.providers.empty()) return Fail("no release feed is configured");
  std::optional<Error> lastError;
  for (const ReleaseProvider& provider : options_.providers) {
    platform::HttpOptions http;
    http.allowPlainHttp = provider.allowPlainHttpOnLoopback;
    http.maxBytes = kMaxFeedBytes;
    http.deadline = std::chrono::steady_clock::now() + kFeedDeadline;
    http.stop = stop;
    Result<std::string> body = platform::HttpGet(provider.feedUrl, http);
    if (!body) {
      lastError = Error::Wrap("failed to read release feed", body.error());
      continue;
    }
    return ParseReleaseFeed(*body, provider);
  }
  return Fail(*lastError);
}

Status FeedUpdater::Check(std::stop_token stop) {
  Enter("checking", {.kind = UpdateNotificationKind::kCheckStarted});
  Result<SemanticVersion> current = ParseSemanticVersion(options_.currentVersion);
  if (!current) return Failed("check", Error::Wrap("invalid running version", current.error()));
  Result<FeedRelease> release = ReadFeed(stop);
  if (!release) return Failed("check", release.error());
  Result<SemanticVersion> offered = ParseSemanticVersion(release->info.version);
  if (!offered) return Failed("check", Error::Wrap("release feed is not valid", offered.error()));
  // Equal counts as up to date: running 1.2.0 and offered 1.2.0 gives "up-to-date", offered 1.3.0
  // gives "available".
  if (CompareVersions(*offered, *current) <= 0) {
    {
      std::lock_guard lock(mu_);
      found_.reset();
    }
    Enter("up-to-date", {.kind = UpdateNotificationKind::kNoUpdate});
    return Ok();
  }
  {
    std::lock_guard lock(mu_);
    // Stored before "available" is published, so DownloadAndInstall called from a listener finds
    // it.
    found_ = *release;
  }
  Enter("available", {.kind = UpdateNotificationKind::kUpdateAvailable, .release = release->info});
  return Ok();
}

Status FeedUpdater::Download(const FeedRelease& release, std::stop_token stop) {
  int64_t total = release.info.size;
  int64_t lastPercent = -1;
  platform::HttpOptions http;
  http.allowPlainHttp = options_.providers.front().allowPlainHttpOnLoopback;
  http.stop = stop;
  // Caps the body at the size the release lists, so a longer download stops.
  http.maxBytes = static_cast<uint64_t>(total);
  // Only when the whole percentage grows, so a large download does not flood the front end.
  http.onProgress = [&](uint64_t received, uint64_t) {
    int64_t written = static_cast<int64_t>(received);
    int64_t percent = written * 100 / total;
    if (percent <= lastPercent) return;
    lastPercent = percent;
    Enter("downloading", {.kind = UpdateNotificationKind::kDownloadProgress,
                          .progress = DownloadProgress{written, total}});
  };
  std::filesystem::path staging = StagingPath();
  (void)platform::RemoveEntry(staging);
  // Mode 0755 makes the downloaded program executable.
  return platform::HttpDownloadFile(release.artifactUrl, staging, http, 0755);
}

// The signature covers the version and channel with the bytes, so an older signed build offered
// under a newer version, or one signed for another channel, does not verify.
Status FeedUpdater::Verify(const FeedRelease& release) const {
  // The size is checked against the listed one before hashing, so a short or long file fails
  // without computing a digest.
  if (options_.publicKey.empty()) return Fail("no update signing key is configured");
  Result<platform::FileInfo> info = platform::Lstat(StagingPath());
  if (!info) return Fail(info.error());
  if (static_cast<int64_t>(info->size) != release.info.size) {
    return Fail(fmt::format("downloaded update has {} bytes, the release lists {}", info->size,
                            release.info.size));
  }
  Result<Sha256Digest> digest = platform::Sha256File(StagingPath());
  if (!digest) return Fail(digest.error());
  std::string statement =
      ReleaseStatement(release.channel, release.info.version, ReleasePlatformKey(), *digest);
  if (!VerifyEd25519(options_.publicKey, statement, release.releaseSignature)) {
    return Fail("update signature does not match the signing key");
  }
  return Ok();
}

// On disk, data and name, before it can replace the running program.
Status FeedUpdater::Install() const {
  // Order matters: the data is synced before the rename, and the directory is synced after it so
  // the new name is durable; if that last sync fails the ready file is removed rather than left
  // half-durable.
  if (Status synced = platform::SyncFile(StagingPath()); !synced) return synced;
  if (Status renamed = platform::Rename(StagingPath(), files_.ready); !renamed) return renamed;
  if (Status synced = platform::SyncDirectory(files_.ready.parent_path()); !synced) {
    (void)platform::RemoveEntry(files_.ready);
    return synced;
  }
  return Ok();
}

Status FeedUpdater::DownloadAndInstall(std::stop_token stop) {
  std::optional<FeedRelease> found;
  {
    std::lock_guard lock(mu_);
    // The release is taken only in the "available" state, so a second call during a download finds
    // "downloading" and fails.
    if (state_ == "available") found = found_;
  }
  if (!found) return Fail("no update is available to download");
  const ReleaseInfo& info = found->info;
  Enter("downloading", {.kind = UpdateNotificationKind::kDownloadStarted, .release = info});
  if (Status downloaded = Download(*found, stop); !downloaded) {
    return Failed("download", Error::Wrap("failed to download update", downloaded.error()));
  }
  Enter("verifying", {.kind = UpdateNotificationKind::kVerifying, .release = info});
  if (Status verified = Verify(*found); !verified) {
    (void)platform::RemoveEntry(StagingPath());
    return Failed("verify", Error::Wrap("failed to verify update", verified.error()));
  }
  Enter("installing", {.kind = UpdateNotificationKind::kInstalling, .release = info});
  if (Status installed = Install(); !installed) {
    (void)platform::RemoveEntry(StagingPath());
    return Failed("install", Error::Wrap("failed to install update", installed.error()));
  }
  Enter("ready", {.kind = UpdateNotificationKind::kUpdateReady, .release = info});
  return Ok();
}

Status FeedUpdater::Restart() {
  if (State() != "ready") return Fail(ErrNothingToRestart);
  // Arguments given at creation take precedence; otherwise the running process's arguments are
  // read.
  std::vector<std::string> args;
  if (restartArguments_) {
    args = *restartArguments_;
  } else {
    Result<std::vector<std::string>> own = platform::CurrentProcessArguments();
    if (!own) return Fail("failed to read the program's arguments", own.error());
    args = std::move(*own);
  }
  // If SwapInAndRun returns, its result is always reported as a failure to restart.
  Status ran = SwapInAndRun(files_, args);
  return Fail("failed to restart into the update", ran.error());
}

}  // namespace

Result<std::shared_ptr<Updater>> CreateFeedUpdater(const UpdaterOptions& options,
                                                   const UpdateTarget& target) {
  // Only a zero checkInterval is accepted; checks happen when the caller asks.
  if (options.checkInterval.count() != 0) return Fail("periodic update checks are not supported");
  std::filesystem::path executable;
  // An explicit target executable takes precedence over the running program's own path.
  if (target.executable) {
    executable = *target.executable;
  } else {
    Result<std::filesystem::path> own = platform::CurrentExecutablePath();
    if (!own) return Fail("failed to find the running program", own.error());
    executable = std::move(*own);
  }
  // This program may be the update a restart started: what that restart kept goes now.
  RemoveRestartLeftovers(ProgramFilesFor(executable));
  return std::make_shared<FeedUpdater>(options, executable, target.restartArguments);
}

}  // namespace brevault
