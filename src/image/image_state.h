// The Windows image workspace's share of the service object: its locks, flags and progress.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/data_root_mutex.h"
#include "image/cancellable_run.h"
#include "image/iso_info.h"

namespace brevault {

struct ImageState {
  // ISO import and extraction.
  std::mutex importMu;
  bool importInProgress = false;
  std::string importFileName;
  int64_t importProgress = 0;
  CancellableRun importCancel;
  std::mutex extractMu;
  bool extractInProgress = false;
  int64_t extractProgress = 0;
  CancellableRun extractCancel;
  // Held for a whole extraction, so another process on the data root cannot start one into the
  // same temporary folder.
  DataRootMutex extractRunMu{kIsoExtractionSlot};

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
  // Held for a whole selection, as the extraction's.
  DataRootMutex selectWimRunMu{kEditionSelectionSlot};
};

}  // namespace brevault
