/*
 * Looks up the BIOS boot code embedded in the build by file name. It returns the first 440 bytes
 * of boot.img together with all of core.img, and fails when either file is missing or boot.img is
 * shorter than that.
 */
#include "usb/bios_boot_code.h"

#include <string_view>

namespace brevault::usb {

namespace {

constexpr size_t kMbrCodeBytes = 440;

std::span<const unsigned char> Find(std::string_view name) {
  for (const EmbeddedFile& file : EmbeddedBiosBootCode()) {
    if (file.name == name) return file.data;
  }
  return {};
}

}  // namespace

Result<BiosBootCode> carriedBiosBootCode() {
  std::span<const unsigned char> mbr = Find("boot.img");
  std::span<const unsigned char> loader = Find("core.img");
  if (mbr.size() < kMbrCodeBytes || loader.empty()) {
    return Fail("this build of the program carries no BIOS boot code");
  }
  return BiosBootCode{mbr.first(kMbrCodeBytes), loader};
}

}  // namespace brevault::usb
