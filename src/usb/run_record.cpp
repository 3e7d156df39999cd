/*
 * Keeps a private UsbRunReport for each run and copies it into the shared FlashStatus slot of its
 * kind under runsMu. The constructor numbers the run and takes the slot; Progress and End update
 * the report and republish it, and End also emits the finished event. A slot already taken by a
 * later run is left alone, and the destructor reports failure when no Finish ran.
 */
#include "usb/run_record.h"

#include <mutex>

#include "app/app.h"
#include "app/events.h"

namespace brevault {

namespace {

std::optional<UsbRunReport>& SlotOf(App& app, usb::RunKind kind) {
  return kind == usb::RunKind::kFlash ? app.usb.runs.flash : app.usb.runs.verify;
}

}  // namespace

FlashStatus GetFlashStatus(App& app) {
  std::lock_guard lock(app.usb.runsMu);
  return app.usb.runs;
}

namespace usb {

RunRecord::RunRecord(App& app, RunKind kind, const USBDriveInfo& drive,
                     const std::vector<std::string>& templates, bool verifyAfter)
    : app_(app), kind_(kind) {
  report_.verifyAfter = verifyAfter;
  report_.kind = kind_ == RunKind::kFlash ? "flash" : "verify";
  report_.state = kRunRunning;
  report_.drive = drive;
  report_.templates = templates;
  std::lock_guard lock(app_.usb.runsMu);
  // Numbers start at 1 and rise with each run of either kind; Publish compares them to tell
  // whether the slot still belongs to this run.
  report_.number = ++app_.usb.runCount;
  SlotOf(app_, kind_) = report_;
}

RunRecord::~RunRecord() {
  // End sets ended_, so after either Finish the destructor does nothing.
  if (!ended_) End(kRunFailed, "the run ended without an outcome", std::nullopt);
}

void RunRecord::Progress(const std::string& stage, int percent, const std::string& message) {
  std::lock_guard lock(app_.usb.runsMu);
  report_.stage = stage;
  report_.percent = percent;
  report_.message = message;
  Publish();
}

void RunRecord::Finish(const Status& outcome) {
  if (outcome) {
    End(kRunCompleted, "", std::nullopt);
  } else {
    End(kRunFailed, outcome.error().message(), std::nullopt);
  }
}

void RunRecord::Finish(const Result<VerifyResult>& outcome) {
  if (outcome) {
    End(kRunCompleted, "", *outcome);
  } else {
    End(kRunFailed, outcome.error().message(), std::nullopt);
  }
}

void RunRecord::Publish() {
  // The media is free once the run ends, so a later run may already own the slot.
  std::optional<UsbRunReport>& slot = SlotOf(app_, kind_);
  if (slot && slot->number == report_.number) slot = report_;
}

void RunRecord::End(const char* state, std::string error,
                    std::optional<VerifyResult> verification) {
  ended_ = true;
  Json ended;
  {
    std::lock_guard lock(app_.usb.runsMu);
    report_.state = state;
    report_.error = std::move(error);
    report_.verification = std::move(verification);
    Publish();
    ended = report_;
  }
  // The event is emitted after the lock is released, with a copy of the report taken while it was
  // held.
  EmitEvent(&app_, kind_ == RunKind::kFlash ? "flash:finished" : "verify:finished", ended);
}

}  // namespace usb
}  // namespace brevault
