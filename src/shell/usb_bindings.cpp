#include "shell/usb_bindings.h"

#include "shell/binding.h"
#include "usb/drives.h"
#include "usb/flash.h"

namespace brevault {

void RegisterUsbMethods(MethodRegistry& registry) {
  Bind(registry, "ListUsbDrives", &ListUsbDrives);
  Bind(registry, "FlashUSB", &FlashUSB);
}

}  // namespace brevault
