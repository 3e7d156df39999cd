// Self-update's share of the service object: the status the front end reads, the locks around
// it, and the update facility configured at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <semaphore>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace brevault {

class Updater;

struct UpdateStatus {
  std::string currentVersion{};
  std::string state = "idle";
  std::string availableVersion{};
  std::string releaseName{};
  std::string releaseNotes{};
  std::string publishedAt{};  // RFC 3339, whole seconds
  int64_t downloadedBytes = 0;
  int64_t totalBytes = 0;
  int64_t progress = 0;  // 0-100
  std::string errorStage{};
  std::string error{};
  bool canRestart = false;
  std::string busyReason{};
  // A build without a release feed cannot check; the Settings screen says why instead of
  // offering a check that can only fail.
  bool canCheck = false;
  std::string cannotCheckReason{};
};

struct UpdateState {
  // Only ever tried, never waited for. A semaphore rather than a mutex: the automatic check takes
  // it on the caller's thread and gives it back on its own.
  std::binary_semaphore updateFlowMu{1};
  std::shared_mutex updateStatusMu;
  UpdateStatus updateStatus;
  // Cancelled when the program shuts down.
  std::stop_source updateContext;

  // Set once by start-up; null until then.
  std::string version{};
  bool feedConfigured = false;
  std::string changelogUrl{};
  std::shared_ptr<Updater> updater;
  std::jthread automaticCheck;
};

}  // namespace brevault
