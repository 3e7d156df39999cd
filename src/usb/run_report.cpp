/*
 * Turns run reports and the flash status into JSON objects with fixed keys, writing a missing
 * verification or a missing run as null rather than leaving the key out.
 */
#include "usb/run_report.h"

namespace brevault {

void to_json(Json& json, const UsbRunReport& report) {
  // drive and verification use their own Json conversions.
  json = Json{{"number", report.number},
              {"kind", report.kind},
              {"state", report.state},
              {"drive", report.drive},
              {"templates", report.templates},
              {"stage", report.stage},
              {"percent", report.percent},
              {"message", report.message},
              {"error", report.error},
              {"verification", report.verification ? Json(*report.verification) : Json(nullptr)},
              {"verifyAfter", report.verifyAfter}};
}

void to_json(Json& json, const FlashStatus& status) {
  json = Json{{"flash", status.flash ? Json(*status.flash) : Json(nullptr)},
              {"verify", status.verify ? Json(*status.verify) : Json(nullptr)}};
}

}  // namespace brevault
