// The software catalogue's share of the service object.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/error.h"
#include "software/winget_types.h"

namespace brevault {

// Where the catalogue is answered from when winget is not on the machine. Unset members leave
// the winget methods failing with winget's own message.
struct SoftwareCatalogueFallback {
  std::function<Result<std::vector<SoftwareSearchResult>>(const std::string& query)> search;
  std::function<Result<SoftwareSearchResult>(const std::string& packageId)> details;
};

// The download client's fixed settings; tests point them at a loopback server.
struct SoftwareDownloadSettings {
  std::string manifestRawBase =
      "https://raw.githubusercontent.com/microsoft/winget-pkgs/refs/heads/master/manifests/";
  std::string trustedCaFile;  // extra certificate authority (tests); empty: the system's
  std::chrono::milliseconds idleReadLimit{std::chrono::seconds(60)};
  // Test builds serve manifests and installers over plain http from the loopback interface; set,
  // every connection must reach a loopback address.
  bool allowPlainHttpOnLoopback = false;
};

struct SoftwareState {
  std::mutex appIconCacheMu;
  std::map<std::string, std::string> appIconCache;
  // Icons whose last fetch got no answer from the network: not fetched again before this time.
  std::map<std::string, std::chrono::steady_clock::time_point> appIconRetryAt;
  std::mutex wingetCommandMu;
  std::mutex wingetExecutableMu;
  std::string wingetExecutable;
  std::mutex softwareDetailsMu;
  std::map<std::string, SoftwareSearchResult> softwareDetailsCache;
  std::mutex activeSoftwareOperationsMu;
  std::map<std::string, bool> activeSoftwareOperations;
  std::mutex downloadedSoftwareRecordsMu;  // the download-records lock

  SoftwareCatalogueFallback catalogueWithoutWinget;
  SoftwareDownloadSettings downloadSettings;
  // Starts a download's background task; unset: a detached thread. Tests join their own.
  std::function<void(std::function<void()>)> runInBackground;
};

}  // namespace brevault
