// SCSI vital product data pages as sysfs hands them out (the unit serial number page 0x80 and the
// device identification page 0x83): any bytes give a printable serial and a hex identifier.
#include "fuzz_support.h"
#include "platform/linux/vpd_pages.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view page = fuzz::AsText(data, size);
  std::string serial = platform::SerialFromVpdPage80(page);
  for (char c : serial) fuzz::Require(c >= 32 && c <= 126, "a serial is printable ASCII", serial);
  std::string id = platform::UniqueIdFromVpdPage83(page);
  fuzz::Require(id.size() % 2 == 0 && id.size() <= 2 * page.size(),
                "an identifier is whole bytes of the page", id);
  fuzz::Require(id.find_first_not_of("0123456789abcdef") == std::string::npos,
                "an identifier is lower-case hex", id);
  return 0;
}
