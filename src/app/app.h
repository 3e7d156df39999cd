// The service object: one instance, shared by every module. Each module's state is one member
// declared in that module's state header; the field names inside are the system's own, and each
// module guards its fields with its own locks (see operation_guards.h for the rules).
#pragma once

#include <atomic>
#include <mutex>

#include "agent/agent_state.h"
#include "app/data_root_mutex.h"
#include "app/event_sink.h"
#include "image/image_state.h"
#include "library/library_state.h"
#include "software/software_state.h"
#include "update/update_state.h"
#include "usb/usb_state.h"

namespace brevault {

struct App {
  // Set once at start-up; while null no event is emitted.
  EventSink* app = nullptr;

  // Operation guards: the locks that keep flash, update injection and library changes apart.
  DataRootMutex flashMu{kDeploymentDataSlot};  // the deployment-data lock
  // The media-operation lock shared by flash and update injection.
  DataRootMutex flashMsuMu{kMediaOperationSlot};
  std::atomic<bool> flashInProgress{false};

  ImageState image;
  LibraryState library;
  SoftwareState software;
  UsbState usb;
  UpdateState update;
  AgentState agent;
};

}  // namespace brevault
