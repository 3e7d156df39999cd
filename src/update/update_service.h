// Self-update in the service: start-up configuration of the update facility, the status it
// keeps from the facility's notifications, and the four methods behind the Settings screen.
#pragma once

#include <functional>
#include <memory>

#include "common/error.h"
#include "update/update_settings.h"
#include "update/update_state.h"
#include "update/updater.h"

namespace brevault {

struct App;

using UpdaterFactory =
    std::function<Result<std::shared_ptr<Updater>>(const UpdaterOptions& options)>;

// Our feed facility for the running program.
Result<std::shared_ptr<Updater>> CreateProgramUpdater(const UpdaterOptions& options);

// Once at start-up, before the service takes calls; an error stops the program.
Status configureUpdater(App& app, const UpdateSettings& settings,
                        const UpdaterFactory& factory = CreateProgramUpdater);
// When the application has started: a background check, except in a development build. Its
// refusal or failure is not reported; the notifications carry the outcome.
void StartAutomaticUpdateCheck(App& app);
// Cancels the update context and waits for the automatic check.
void ShutdownUpdater(App& app);

// Starts a check on a thread of its own.
Status startUpdateCheck(App& app);

// The service methods.
Status CheckForUpdates(App& app);
Status DownloadUpdate(App& app);
Status RestartUpdate(App& app);
UpdateStatus GetUpdateStatus(App& app);
// The changelog page's address (a build setting); empty when the build names none.
std::string GetChangelogUrl(App& app);

}  // namespace brevault
