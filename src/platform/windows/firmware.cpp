/*
 * Reads the PEFirmwareType DWORD under HKLM and maps 1 to BIOS and 2 to UEFI; a failed read or any
 * other number becomes an error naming the full registry path.
 */
#include "platform/firmware.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/windows/system_error.h"

namespace brevault::platform {

namespace {
constexpr wchar_t kKey[] = L"System\\CurrentControlSet\\Control";
constexpr wchar_t kValue[] = L"PEFirmwareType";
constexpr char kValueName[] = "HKLM\\System\\CurrentControlSet\\Control\\PEFirmwareType";
}  // namespace

Result<FirmwareType> ReadFirmwareType() {
  DWORD value = 0;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD limits the read to a DWORD-typed value, so a value of any other type fails
  // here instead of filling `value`.
  LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) {
    return Fail(windows::WindowsError("read", kValueName, static_cast<DWORD>(status)));
  }
  if (value == 1) return FirmwareType::kBios;
  if (value == 2) return FirmwareType::kUefi;
  return Fail(fmt::format("unknown firmware type {} in {}", value, kValueName));
}

}  // namespace brevault::platform
