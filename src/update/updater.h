// The self-update facility as the service sees it: configured with the running version, its
// release providers and the signing key; it checks, downloads and installs, restarts into the
// installed version, and reports each step as one of nine notifications.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/time_format.h"

namespace brevault {

// A release as the feed describes it.
struct ReleaseInfo {
  std::string version{};
  std::string name{};
  std::string notes{};
  std::optional<Rfc3339Time> publishedAt{};
  int64_t size = 0;  // of the artifact for this platform
};

struct DownloadProgress {
  int64_t written = 0;
  int64_t total = 0;
};

struct UpdateFailure {
  std::string stage{};  // "check", "download", "verify", "install"
  std::string message{};
};

enum class UpdateNotificationKind {
  kCheckStarted,
  kNoUpdate,
  kUpdateAvailable,
  kDownloadStarted,
  kDownloadProgress,
  kVerifying,
  kInstalling,
  kUpdateReady,
  kError,
};

struct UpdateNotification {
  UpdateNotificationKind kind = UpdateNotificationKind::kCheckStarted;
  std::optional<ReleaseInfo> release{};
  std::optional<DownloadProgress> progress{};
  std::optional<UpdateFailure> failure{};
};

// The event name the front end receives for each notification ("updater:check-started", ...).
std::string UpdateNotificationEventName(UpdateNotificationKind kind);

// Where releases are found: a JSON feed whose address ends in "/latest.json", on one channel.
struct ReleaseProvider {
  std::string feedUrl{};
  std::string channel{};
  bool allowPlainHttpOnLoopback = false;  // tests only
};

// "create update provider" checks: https (or, for tests, http on 127.0.0.1) and the feed path.
Result<ReleaseProvider> CreateFeedProvider(const std::string& feedUrl, const std::string& channel,
                                           bool allowPlainHttpOnLoopback = false);

struct UpdaterOptions {
  std::string currentVersion{};
  std::vector<ReleaseProvider> providers{};
  std::string publicKey{};                // 32 raw bytes; empty only in development builds
  std::chrono::seconds checkInterval{0};  // 0: no periodic checks
  bool showWindow = false;
};

using UpdateListener = std::function<void(const UpdateNotification&)>;

// Thread-safe: the service calls it from callers' threads and the automatic check's thread.
class Updater {
 public:
  virtual ~Updater() = default;
  // Reads the feed and compares versions: "no update" or "update available" (or "error").
  virtual Status Check(std::stop_token stop) = 0;
  // Downloads the release found by the last check, verifies it and keeps it ready.
  virtual Status DownloadAndInstall(std::stop_token stop) = 0;
  // Replaces the running program with the installed release and runs it; returns only on failure
  // ("nothing to restart" unless the state is "ready").
  virtual Status Restart() = 0;
  // "idle", "checking", "up-to-date", "available", "downloading", "verifying", "installing",
  // "ready" or "error".
  virtual std::string State() const = 0;
  // Every notification reaches every listener, on the thread of the step that raised it.
  virtual void Subscribe(UpdateListener listener) = 0;
};

}  // namespace brevault
