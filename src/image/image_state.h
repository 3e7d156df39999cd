// The Windows image workspace's share of the service object: its locks, flags and progress.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/data_root_mutex.h"
#include "app/operation.h"
#include "image/cancellable_run.h"
#include "image/iso_info.h"

namespace brevault {

struct ImageState {
  // ISO import and extraction.
  Operation importIso{{.progress = "import-iso:progress", .finished = "import-iso:finished"}};
  CancellableRun importCancel;
  // Held for a whole extraction, so another process on the data root cannot start one into the
  // same temporary folder.
  DataRootMutex extractRunMu{kIsoExtractionSlot};
  Operation extractIso{{.progress = "extract-iso:progress",
                        .finished = "extract-iso:finished",
                        .progressNamesSubject = false},
                       &extractRunMu};
  CancellableRun extractCancel;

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
  // Held for a whole selection, as the extraction's. Its success is "wim-image:selected".
  DataRootMutex selectWimRunMu{kEditionSelectionSlot};
  Operation selectWim{{.progress = "wim-image:progress", .finished = ""}, &selectWimRunMu};
};

}  // namespace brevault
