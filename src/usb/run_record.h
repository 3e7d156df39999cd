// Keeping the report of a running flash or read-back for GetFlashStatus, from its start to its
// end, and telling the windows when it ended.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "usb/drive_info.h"
#include "usb/run_report.h"
#include "usb/verify_result.h"

namespace brevault {

struct App;

// The latest flash and read-back of this program run.
FlashStatus GetFlashStatus(App& app);

namespace usb {

enum class RunKind { kFlash, kVerify };

// One run from the moment it holds the media-operation lock: a run refused for lack of rights,
// or because another one holds the media, never shows, so it cannot hide the one that runs.
class RunRecord {
 public:
  // Reported as running from now on.
  // `verifyAfter`: a flash that a read-back follows in the same call.
  RunRecord(App& app, RunKind kind, const USBDriveInfo& drive,
            const std::vector<std::string>& templates, bool verifyAfter = false);
  // A run that ends without an outcome (an exception) is reported as failed.
  ~RunRecord();
  RunRecord(const RunRecord&) = delete;
  RunRecord& operator=(const RunRecord&) = delete;

  void Progress(const std::string& stage, int percent, const std::string& message);
  // Records how the run ended and emits "flash:finished" or "verify:finished" with the report.
  // Called once every lock of the run is free, so a window that sees the end can start the next.
  void Finish(const Status& outcome);
  void Finish(const Result<VerifyResult>& outcome);

 private:
  // Copies the report into the status while the status still shows this run; under runsMu.
  void Publish();
  void End(const char* state, std::string error, std::optional<VerifyResult> verification);

  App& app_;
  RunKind kind_;
  UsbRunReport report_;  // guarded by app_.usb.runsMu
  bool ended_ = false;
};

}  // namespace usb
}  // namespace brevault
