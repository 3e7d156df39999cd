/*
 * Wires the feed updater into App and serves the Settings screen's update calls. configureUpdater
 * must run first: it fills app.update and subscribes a handler that folds each notification into
 * updateStatus under updateStatusMu, then emits it as an event. Checks and downloads share
 * updateFlowMu, taken with try_acquire, so a second request fails at once instead of waiting. The
 * synchronous calls release it through FlowRelease; the background check releases it from its own
 * thread.
 */
#include "update/update_service.h"

#include <mutex>

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/operation_guards.h"
#include "update/feed_updater.h"
#include "update/update_status.h"

namespace brevault {

namespace {

// Only configureUpdater sets feedConfigured, so until it has run every build counts as a
// development build.
bool IsDevelopmentBuild(const App& app) { return !app.update.feedConfigured; }

Status CheckGuards(const App& app) {
  if (IsDevelopmentBuild(app)) return Fail("automatic updates are disabled in development builds");
  if (app.app == nullptr || !app.update.updater) return Fail("application is not initialized");
  return Ok();
}

constexpr const char* kNoFeedReason =
    "This build of Brevault has no update feed configured, so it cannot check for updates.";

Status AlreadyInProgress() { return Fail("an update operation is already in progress"); }

void registerUpdaterEventHandlers(App& app) {
  app.update.updater->Subscribe([&app](const UpdateNotification& notification) {
    {
      std::unique_lock lock(app.update.updateStatusMu);
      // The lock is dropped before the event is emitted, so event handlers never run while the
      // status is locked.
      ApplyUpdateNotification(app.update.updateStatus, notification);
    }
    EmitEvent(&app, UpdateNotificationEventName(notification.kind),
              UpdateNotificationPayload(notification));
  });
}

// Releases the update-flow lock on every way out of a synchronous action.
struct FlowRelease {
  App& app;
  ~FlowRelease() { app.update.updateFlowMu.release(); }
};

}  // namespace

Result<std::shared_ptr<Updater>> CreateProgramUpdater(const UpdaterOptions& options) {
  return CreateFeedUpdater(options);
}

Status configureUpdater(App& app, const UpdateSettings& settings, const UpdaterFactory& factory) {
  bool development = !HasUpdateFeed(settings);
  UpdaterOptions options;
  options.currentVersion = settings.version;
  if (!development) {
    Result<ReleaseProvider> provider =
        CreateFeedProvider(settings.feedUrl, settings.channel, settings.allowPlainHttpOnLoopback);
    if (!provider) return Fail("create update provider", provider.error());
    options.providers.push_back(*provider);
  }
  // The key is parsed in development builds too, so malformed key text stops start-up there as
  // well; only a missing key is allowed.
  Result<std::optional<std::string>> key = configuredUpdaterPublicKey(settings.publicKeyText);
  if (!key) return Fail(key.error());
  if (!*key && !development) return Fail("updater public key is required for production builds");
  options.publicKey = key->value_or("");
  options.checkInterval = std::chrono::seconds(0);
  options.showWindow = false;
  Result<std::shared_ptr<Updater>> updater = factory(options);
  if (!updater) return Fail("initialize updater", updater.error());

  // app.update changes only after every step above has succeeded, so a failed configuration leaves
  // it as it was.
  app.update.version = settings.version;
  app.update.feedConfigured = !development;
  app.update.changelogUrl = settings.changelogUrl;
  app.update.updater = *updater;
  {
    std::unique_lock lock(app.update.updateStatusMu);
    app.update.updateStatus = UpdateStatus{.currentVersion = settings.version, .state = "idle"};
  }
  registerUpdaterEventHandlers(app);
  return Ok();
}

void StartAutomaticUpdateCheck(App& app) {
  if (!app.update.updater || IsDevelopmentBuild(app)) return;
  (void)startUpdateCheck(app);
}

void ShutdownUpdater(App& app) {
  app.update.updateContext.request_stop();
  if (app.update.automaticCheck.joinable()) app.update.automaticCheck.join();
}

Status startUpdateCheck(App& app) {
  if (Status guards = CheckGuards(app); !guards) return guards;
  if (!app.update.updateFlowMu.try_acquire()) return AlreadyInProgress();
  // Holding updateFlowMu means any earlier check thread has already released it, so this join only
  // waits for that thread to exit.
  if (app.update.automaticCheck.joinable()) app.update.automaticCheck.join();
  // The thread keeps its own copy of the updater pointer alive for the whole check, and releases
  // the flow lock itself once Check returns.
  app.update.automaticCheck = std::jthread(
      [&app, updater = app.update.updater, stop = app.update.updateContext.get_token()] {
        (void)updater->Check(stop);
        app.update.updateFlowMu.release();
      });
  return Ok();
}

Status CheckForUpdates(App& app) {
  if (Status guards = CheckGuards(app); !guards) return guards;
  if (!app.update.updateFlowMu.try_acquire()) return AlreadyInProgress();
  FlowRelease release{app};
  return app.update.updater->Check(app.update.updateContext.get_token());
}

Status DownloadUpdate(App& app) {
  if (Status guards = CheckGuards(app); !guards) return guards;
  // The state is tested before the flow lock is taken, so a download is refused when nothing is
  // available, even while a check holds the lock.
  if (app.update.updater->State() != "available") {
    return Fail("no update is available to download");
  }
  if (!app.update.updateFlowMu.try_acquire()) return AlreadyInProgress();
  FlowRelease release{app};
  return app.update.updater->DownloadAndInstall(app.update.updateContext.get_token());
}

Status RestartUpdate(App& app) {
  if (Status guards = CheckGuards(app); !guards) return guards;
  if (app.update.updater->State() != "ready") return Fail(ErrNothingToRestart);
  // A restart is refused while another operation is active, with that operation's warning as the
  // message.
  if (OperationWarning busy = activeOperationWarning(&app); !busy.empty()) {
    return Fail(fmt::format("{}: {}", busy.title, busy.text));
  }
  Status restarted = app.update.updater->Restart();
  if (!restarted) {
    std::unique_lock lock(app.update.updateStatusMu);
    // The failure is stored in the status, so GetUpdateStatus reports it with errorStage
    // "restart".
    app.update.updateStatus.errorStage = "restart";
    app.update.updateStatus.error = restarted.error().message();
  }
  return restarted;
}

UpdateStatus GetUpdateStatus(App& app) {
  UpdateStatus status;
  {
    std::shared_lock lock(app.update.updateStatusMu);
    status = app.update.updateStatus;
  }
  status.currentVersion =
      app.update.version.empty() ? std::string(kProgramVersion) : app.update.version;
  status.canCheck = !IsDevelopmentBuild(app);
  status.cannotCheckReason = status.canCheck ? "" : kNoFeedReason;
  status.canRestart = status.state == "ready";
  status.busyReason.clear();
  // An active operation turns canRestart off even when an update is ready, and busyReason says
  // why.
  if (OperationWarning busy = activeOperationWarning(&app); !busy.empty()) {
    status.canRestart = false;
    status.busyReason = fmt::format("{}: {}", busy.title, busy.text);
  }
  return status;
}

std::string GetChangelogUrl(App& app) { return app.update.changelogUrl; }

}  // namespace brevault
