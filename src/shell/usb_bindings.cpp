/*
 * Registers the USB drive methods. FlashUSB goes through a wrapper that adds an empty options
 * object to a two-argument call.
 */
#include "shell/usb_bindings.h"

#include <memory>

#include "shell/binding.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/flash_warnings.h"
#include "usb/run_record.h"
#include "usb/verify.h"

namespace brevault {

namespace {

// The flash's third argument ({"verify": true}) may be left out, as callers before it did.
void RegisterFlash(MethodRegistry& registry) {
  // A private registry holds the handler Bind makes, so the wrapper reuses Bind's argument
  // handling. The shared_ptr keeps that registry alive inside the stored lambda.
  auto full = std::make_shared<MethodRegistry>();
  Bind(*full, "FlashUSB", &FlashUSBWith);
  registry.Add("FlashUSB", [full](App& app, const Json& args) -> CallResult {
    // Example: [drive, image] becomes [drive, image, {}]. Every other shape is passed on as it is.
    if (args.is_array() && args.size() == 2) {
      Json padded = args;
      padded.push_back(Json::object());
      return (*full->Find("FlashUSB"))(app, padded);
    }
    return (*full->Find("FlashUSB"))(app, args);
  });
}

}  // namespace

void RegisterUsbMethods(MethodRegistry& registry) {
  Bind(registry, "ListUsbDrives", &ListUsbDrives);
  RegisterFlash(registry);
  Bind(registry, "VerifyUSB", &VerifyUSB);
  Bind(registry, "GetFlashStatus", &GetFlashStatus);
  Bind(registry, "GetFlashWarnings", &GetFlashWarnings);
}

}  // namespace brevault
