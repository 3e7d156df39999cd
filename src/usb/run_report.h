// The flashes and read-backs of this program run as GetFlashStatus reports them, so that a
// window opened or reloaded while one runs shows it, and afterwards how it ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "usb/drive_info.h"
#include "usb/verify_result.h"

namespace brevault {

inline constexpr const char* kRunRunning = "running";
inline constexpr const char* kRunCompleted = "completed";
inline constexpr const char* kRunFailed = "failed";

// One flash or read-back: {"number", "kind", "state", "drive", "templates", "stage", "percent",
// "message", "error", "verification", "verifyAfter"}.
struct UsbRunReport {
  int64_t number = 0;  // 1 for the first run of the program, then rising
  std::string kind;    // "flash" or "verify"
  std::string state;   // "running", "completed" or "failed"
  USBDriveInfo drive;  // the record the drive list showed and the window sent
  std::vector<std::string> templates;
  // The latest progress report. A flash's percent counts within its stage, a read-back's over
  // the whole read-back, as their progress events do.
  std::string stage;
  int percent = 0;
  std::string message;
  std::string error;                         // why it failed or was refused
  std::optional<VerifyResult> verification;  // what a read-back that ran to its end found
  // A flash whose call reads the stick back once it succeeded: a window that finds it completed
  // expects the read-back next.
  bool verifyAfter = false;
};
void to_json(Json& json, const UsbRunReport& report);

// Answer of GetFlashStatus: {"flash", "verify"}, the latest run of each kind, null until one
// started. At most one of them is running.
struct FlashStatus {
  std::optional<UsbRunReport> flash;
  std::optional<UsbRunReport> verify;
};
void to_json(Json& json, const FlashStatus& status);

}  // namespace brevault
