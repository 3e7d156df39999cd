#include <cstdint>

#include <fmt/format.h>

#include "platform/process.h"

namespace brevault::platform {

// Windows has no signals: a program ends with a 32-bit code. Codes with the top bit set are the
// system's status values (0xC0000005 is an access violation) and read best in hexadecimal.
std::string ExitStatus::Describe() const {
  uint32_t value = static_cast<uint32_t>(code);
  if (value & 0x80000000U) return fmt::format("exit status 0x{:08X}", value);
  return fmt::format("exit status {}", value);
}

}  // namespace brevault::platform
