/*
 * Turns a Win32 error code into the program's Error. The context is the operation and, when given,
 * the path. Codes meaning a missing file, folder or drive wrap ErrNotExist, and every other code
 * gets the system's message after a colon, trimmed and lower-cased.
 */
#include "platform/windows/system_error.h"

#include <string>

#include <fmt/format.h>

#include "platform/windows/wide_text.h"

namespace brevault::platform::windows {

namespace {

// The system's message for `code`, in English when the system has it.
std::wstring MessageText(DWORD code) {
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  wchar_t buffer[512];
  // English comes first, then language 0, which lets the system choose; a message longer than the
  // buffer also fails that attempt.
  for (DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), 0UL}) {
    DWORD length = FormatMessageW(kFlags, nullptr, code, language, buffer, 512, nullptr);
    if (length > 0) return std::wstring(buffer, length);
  }
  return {};
}

// "Access is denied. " as "access is denied".
std::string Reason(DWORD code) {
  std::string text = Narrow(MessageText(code));
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  if (text.empty()) return fmt::format("windows error {}", code);
  if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

bool IsMissingCode(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

Error WindowsError(std::string_view op, std::string_view path, DWORD code) {
  std::string context = path.empty() ? std::string(op) : fmt::format("{} {}", op, path);
  if (IsMissingCode(code)) return Error::Wrap(std::move(context), ErrNotExist);
  // LastError("open", "C:\\data") after ERROR_ACCESS_DENIED gives "open C:\\data: access is
  // denied" with the English system text.
  return Error(fmt::format("{}: {}", context, Reason(code)));
}

Error LastError(std::string_view op, std::string_view path) {
  return WindowsError(op, path, GetLastError());
}

}  // namespace brevault::platform::windows
