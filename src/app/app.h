// The service object: one instance, shared by every module. Field names are the system's own;
// each module guards its own fields with its own lock (see operation_guards.h for the rules).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "app/event_sink.h"
#include "app/module_state.h"

namespace brevault {

struct App {
  // Set once at start-up; while null no event is emitted.
  EventSink* app = nullptr;

  // Self-update.
  std::mutex updateFlowMu;
  std::shared_mutex updateStatusMu;

  // Flash and media operations.
  std::mutex flashMu;     // the deployment-data lock
  std::mutex flashMsuMu;  // the media-operation lock shared by flash and update injection
  std::atomic<bool> flashInProgress{false};

  // ISO import and extraction.
  std::mutex importMu;
  bool importInProgress = false;
  std::string importFileName;
  int64_t importProgress = 0;
  std::mutex extractMu;
  bool extractInProgress = false;
  int64_t extractProgress = 0;

  // Editions.
  std::mutex cachedIsoInfoMu;
  std::optional<IsoInfo> cachedIsoInfo;

  // Update injection.
  std::mutex msuMu;
  bool msuInProgress = false;
  std::string msuInjectedName;
  std::string msuInjectedAt;
  int64_t msuProgress = 0;
  std::string msuCurrentFileName;

  std::mutex selectedWimIndexMu;
  int64_t selectedWimIndex = 0;
  std::mutex selectWimMu;
  bool selectWimInProgress = false;

  // Software catalogue.
  std::mutex appIconCacheMu;
  std::map<std::string, std::string> appIconCache;
  std::mutex wingetCommandMu;
  std::mutex wingetExecutableMu;
  std::string wingetExecutable;
  std::mutex softwareDetailsMu;
  std::mutex activeSoftwareOperationsMu;
  std::map<std::string, bool> activeSoftwareOperations;
  std::mutex downloadedSoftwareRecordsMu;  // the download-records lock

  // Deployment library.
  std::mutex scriptsMu;    // the script-library lock
  std::mutex peDriversMu;  // the WinPE-driver lock

  // Assistant.
  std::mutex agentMu;
  bool agentRunActive = false;
  std::mutex agentChatsMu;
};

}  // namespace brevault
