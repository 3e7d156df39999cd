// The rules that keep long operations apart: the two try-locks of the media-operation lock and
// the busy table that tells whether anything must not be cut off.
#pragma once

#include <mutex>
#include <string>

#include "app/data_root_mutex.h"
#include "common/error.h"

namespace brevault {

struct App;

extern const Error
    ErrFlashBlockedByMsu;  // "USB flash cannot start while MSU injection is in progress"
extern const Error ErrFlashAlreadyRunning;  // "USB flash is already in progress"
extern const Error
    ErrMsuBlockedByFlash;  // "MSU injection cannot start while USB flash is in progress"
extern const Error ErrMsuAlreadyRunning;  // "MSU injection is already in progress"

// The media-operation lock (`flashMsuMu`), held while the returned lock lives.
using MediaOperationLock = std::unique_lock<DataRootMutex>;

// The lock for a flash or a read-back, or why it is not free.
Result<MediaOperationLock> tryLockFlashOperation(App& app);
// Whether an update injection is running (read under its status lock).
bool MsuInjectionRunning(App& app);
// The lock for an update injection, or why it is not free.
Result<MediaOperationLock> tryLockMsuOperation(App& app);

struct OperationWarning {
  std::string title;
  std::string text;
  bool empty() const { return title.empty(); }
};

// The media-operation and deployment-data locks, and the marks of a running extraction and
// edition selection, also exclude other Brevault processes on the same data root from here on.
// Called once at start-up, before any service method runs.
void ShareOperationLocksAcrossProcesses(App& app);

// The first busy condition in the system's order; empty when nothing runs (or app is null).
OperationWarning activeOperationWarning(App* app);

}  // namespace brevault
