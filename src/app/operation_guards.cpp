/*
 * Decides whether a long operation may start and whether an update must wait. Flash and update
 * injection both try the shared media-operation lock without waiting. When refused, each reads the
 * injection flag again to choose its error. activeOperationWarning walks a fixed list of flags,
 * Operation marks and momentary try-locks and returns the first one that is busy.
 * ShareOperationLocksAcrossProcesses turns four of those locks into cross-process ones.
 */
#include "app/operation_guards.h"

#include "app/app.h"
#include "app/tool_set.h"

namespace brevault {

const Error ErrFlashBlockedByMsu =
    Error::Sentinel("USB flash cannot start while MSU injection is in progress");
const Error ErrFlashAlreadyRunning = Error::Sentinel("USB flash is already in progress");
const Error ErrMsuBlockedByFlash =
    Error::Sentinel("MSU injection cannot start while USB flash is in progress");
const Error ErrMsuAlreadyRunning = Error::Sentinel("MSU injection is already in progress");

bool MsuInjectionRunning(App& app) {
  std::lock_guard lock(app.image.msuMu);
  return app.image.msuInProgress;
}

namespace {

// A momentary try: free now means not busy; the lock is released at once.
template <typename Mutex>
bool TryIsBusy(Mutex& mutex) {
  // On a shared DataRootMutex, try_lock also tries the file byte, so a lock held by another
  // process counts as busy too.
  if (!mutex.try_lock()) return true;
  mutex.unlock();
  return false;
}

}  // namespace

Result<MediaOperationLock> tryLockFlashOperation(App& app) {
  // Checked first so that a running injection is reported as the blocker. After a failed try the
  // flag is read again, because the holder may be either an injection or another flash.
  if (MsuInjectionRunning(app)) return Fail(ErrFlashBlockedByMsu);
  MediaOperationLock media(app.flashMsuMu, std::try_to_lock);
  if (media.owns_lock()) return media;
  return Fail(MsuInjectionRunning(app) ? ErrFlashBlockedByMsu : ErrFlashAlreadyRunning);
}

Result<MediaOperationLock> tryLockMsuOperation(App& app) {
  // A running injection is refused before the lock is tried, so a second injection is told it is
  // already running rather than blocked by a flash.
  if (MsuInjectionRunning(app)) return Fail(ErrMsuAlreadyRunning);
  MediaOperationLock media(app.flashMsuMu, std::try_to_lock);
  if (media.owns_lock()) return media;
  return Fail(MsuInjectionRunning(app) ? ErrMsuAlreadyRunning : ErrMsuBlockedByFlash);
}

OperationWarning activeOperationWarning(App* app) {
  if (app == nullptr) return {};
  // The order decides which message wins when several things are busy: explicit flags first, then
  // lock probes, then Operation marks, software, library and agent checks.
  if (app->flashInProgress.load()) {
    return {
        "USB Flash In Progress",
        "USB flashing is still in progress. Wait for it to complete before applying an update."};
  }
  if (MsuInjectionRunning(*app)) {
    return {
        "MSU Injection In Progress",
        "MSU injection is still in progress. Wait for it to complete before applying an update."};
  }
  // Each probe briefly takes the lock, so an operation that tries the same lock at that moment,
  // such as tryLockFlashOperation on flashMsuMu, can be refused.
  if (TryIsBusy(ToolSetMutex())) {
    return {"Deployment Tools In Progress",
            "The embedded deployment tools are being prepared. Wait for that operation to complete "
            "before applying an update."};
  }
  if (TryIsBusy(app->flashMsuMu)) {
    return {"Media Operation In Progress",
            "An ISO, USB, or MSU media operation is still in progress. Wait for it to complete "
            "before applying an update."};
  }
  if (TryIsBusy(app->flashMu)) {
    return {"Deployment Data Operation In Progress",
            "Deployment payload data is being changed. Wait for the operation to complete before "
            "applying an update."};
  }
  // Running sees only this process's runs, not runs in other processes.
  if (app->image.importIso.Running()) {
    return {
        "ISO Import In Progress",
        "The ISO import is still in progress. Wait for it to complete before applying an update."};
  }
  if (app->image.extractIso.Running()) {
    return {"ISO Extraction In Progress",
            "The ISO extraction is still in progress. Wait for it to complete before applying an "
            "update."};
  }
  if (app->image.selectWim.Running()) {
    return {"WIM Selection In Progress",
            "The WIM image selection is still in progress. Wait for it to complete before applying "
            "an update."};
  }
  {
    // Read under its own mutex, so the set cannot change during the check.
    std::lock_guard lock(app->software.activeSoftwareOperationsMu);
    if (!app->software.activeSoftwareOperations.empty()) {
      return {"Software Operation In Progress",
              "A software download or deletion is still in progress. Wait for it to complete "
              "before applying an update."};
    }
  }
  if (TryIsBusy(app->software.downloadedSoftwareRecordsMu)) {
    return {"Software Records In Use",
            "Software records are being updated. Wait for the operation to complete before "
            "applying an update."};
  }
  if (TryIsBusy(app->library.scriptsMu)) {
    return {"Script Operation In Progress",
            "Deployment scripts are being changed. Wait for the operation to complete before "
            "applying an update."};
  }
  if (TryIsBusy(app->library.peDriversMu)) {
    return {"WinPE Driver Operation In Progress",
            "WinPE drivers are being changed. Wait for the operation to complete before applying "
            "an update."};
  }
  {
    std::lock_guard lock(app->agent.agentMu);
    if (app->agent.agentRunActive) {
      return {"Olvi Agent In Progress",
              "Olvi Agent is still generating a response. Stop or wait for it to finish before "
              "applying an update."};
    }
  }
  return {};
}

// Must run before service methods, since a lock taken while unshared holds no file byte and so
// does not exclude other processes for that hold.
void ShareOperationLocksAcrossProcesses(App& app) {
  app.flashMsuMu.ShareAcrossProcesses();
  app.flashMu.ShareAcrossProcesses();
  app.image.extractRunMu.ShareAcrossProcesses();
  app.image.selectWimRunMu.ShareAcrossProcesses();
}

}  // namespace brevault
