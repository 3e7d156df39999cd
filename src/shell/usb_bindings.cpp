#include "shell/usb_bindings.h"

#include "shell/binding.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/flash_warnings.h"
#include "usb/run_record.h"
#include "usb/verify.h"

namespace brevault {

void RegisterUsbMethods(MethodRegistry& registry) {
  Bind(registry, "ListUsbDrives", &ListUsbDrives);
  Bind(registry, "FlashUSB", &FlashUSB);
  Bind(registry, "VerifyUSB", &VerifyUSB);
  Bind(registry, "GetFlashStatus", &GetFlashStatus);
  Bind(registry, "GetFlashWarnings", &GetFlashWarnings);
}

}  // namespace brevault
