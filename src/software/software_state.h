// The software catalogue's share of the service object.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace brevault {

struct SoftwareState {
  std::mutex appIconCacheMu;
  std::map<std::string, std::string> appIconCache;
  std::mutex wingetCommandMu;
  std::mutex wingetExecutableMu;
  std::string wingetExecutable;
  std::mutex softwareDetailsMu;
  std::mutex activeSoftwareOperationsMu;
  std::map<std::string, bool> activeSoftwareOperations;
  std::mutex downloadedSoftwareRecordsMu;  // the download-records lock
};

}  // namespace brevault
