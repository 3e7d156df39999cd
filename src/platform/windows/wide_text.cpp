/*
 * Converts between UTF-8 and UTF-16 with the two-call Win32 pattern: one call asks for the length,
 * and a second converts into a string of that size.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <climits>

namespace brevault::platform::windows {

std::wstring Widen(std::string_view text) {
  // Empty text needs no call, and a length beyond INT_MAX does not fit the API's int count. Both
  // give an empty result, as does a failed length query (count 0).
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  if (count > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), count);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  int size = static_cast<int>(text.size());
  int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(count), '\0');
  if (count > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
  }
  return narrow;
}

std::string PathText(const std::filesystem::path& path) { return Narrow(path.native()); }

std::optional<std::string> EnvironmentVariable(std::wstring_view name) {
  std::wstring key(name);
  DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  // A set but empty variable also makes this call return 0, so the cleared error code is what
  // tells it apart from one removed between the two calls.
  SetLastError(ERROR_SUCCESS);
  DWORD written = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
  if (written == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(written < needed ? written : needed - 1);
  return Narrow(value);
}

}  // namespace brevault::platform::windows
