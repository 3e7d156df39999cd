// SCSI vital product data pages as sysfs hands them out (the raw page, 4-byte header included):
// the unit serial number page (0x80) and the device identification page (0x83).
#pragma once

#include <string>
#include <string_view>

namespace brevault::platform {

// Only the printable ASCII characters (32..126) of `text`; every other byte is dropped.
std::string PrintableAscii(std::string_view text);

// The serial number of a page 0x80, printable characters only; empty when the page is not a
// serial number page or is shorter than its header says.
std::string SerialFromVpdPage80(std::string_view page);

// The device identification page 0x83 as lower-case hex, header included, up to the length its
// header gives; empty when it is not such a page, is cut short or holds no descriptor.
std::string UniqueIdFromVpdPage83(std::string_view page);

}  // namespace brevault::platform
