/*
 * Shared helpers for the small Windows test programs. They cover UTF-8 and UTF-16 conversion for
 * paths, arguments and environment values, the call log, the failure switch, whole-file text I/O,
 * raw console output and string utilities. Text stays UTF-8 throughout and is widened only at
 * Win32 and filesystem calls, through Wide and PathOf. LogCall builds its line from ProgramName
 * and the arguments and appends it with one WriteFile. Failing matches the same ProgramName
 * against a comma list.
 */
#include "standin.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace standin {

// Converts in two passes: the first call, with no buffer, returns the UTF-8 byte count, and the
// second fills a string of exactly that size. Because the length is passed explicitly, no
// terminator is added.
std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Returns early on empty input, because the conversion call fails and returns 0 for a zero length.
std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Goes through UTF-16 so non-ASCII names reach the filesystem intact instead of passing through
// the ANSI code page.
std::filesystem::path PathOf(std::string_view text) { return std::filesystem::path(Wide(text)); }

// Splits the command line by Windows quoting rules and skips argv[0]. If CommandLineToArgvW
// returns null, the list is empty.
std::vector<std::string> Arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; argv && i < count; ++i) args.push_back(Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

// Example: C:\Tools\DISM.EXE gives "dism". LogCall and Failing both use this name.
std::string ProgramName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::string name = Lower(Utf8(std::filesystem::path(path).filename().wstring()));
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  return name;
}

// 32768 characters is the size limit for a Windows environment variable. A return of 0 (unset or
// empty) or of at least the buffer size (the value does not fit) gives an empty string.
std::string Env(const char* name) {
  wchar_t value[32768];
  DWORD size = GetEnvironmentVariableW(Wide(name).c_str(), value, 32768);
  return size == 0 || size >= 32768 ? std::string() : Utf8(std::wstring_view(value, size));
}

namespace {

// An argument with no space, tab or quote is returned as it is. Any other is wrapped in quotes
// with inner quotes doubled, so b"c becomes "b""c", and an empty argument shows as "".
std::string Quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Appends in one write, so lines from programs that overlap stay whole.
void AppendToLog(const std::string& text) {
  // When the log variable is unset, no call is recorded.
  std::string log = Env("BREVAULT_WINPE_CALLS");
  if (log.empty()) return;
  // FILE_APPEND_DATA sends each write to the current end of the file. Shared read and write access
  // lets several programs hold the log at once, and OPEN_ALWAYS creates the file on first use.
  HANDLE file = CreateFileW(Wide(log).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "stand-in: cannot open the calls log %s\n", log.c_str());
    return;
  }
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

std::string FormatCall(std::string_view program, const std::vector<std::string>& args) {
  std::string line(program);
  for (const std::string& arg : args) line += " " + Quoted(arg);
  return line;
}

// Each line of detail goes under the call line, indented four spaces; an empty detail adds
// nothing.
void LogCall(const std::vector<std::string>& args, std::string_view detail) {
  std::string text = FormatCall(ProgramName(), args) + "\n";
  for (const std::string& line : Lines(detail)) text += "    " + line + "\n";
  AppendToLog(text);
}

// Each comma-separated name is trimmed and compared with ProgramName. Example: "DISM, msiexec"
// makes both programs fail, and an unset variable makes none fail.
bool Failing() {
  std::string names = Lower(Env("BREVAULT_WINPE_FAIL"));
  std::string self = ProgramName();
  std::istringstream list(names);
  for (std::string name; std::getline(list, name, ',');) {
    if (Trim(name) == self) return true;
  }
  return false;
}

// Binary mode keeps \r\n and any byte-order mark unchanged. Returns nullopt only when the file
// cannot be opened.
std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Missing parent folders are created first, and errors there are ignored; the result only says
// whether the stream was still good after the write.
bool WriteText(const std::filesystem::path& path, std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Past the C runtime's text mode, which would turn "\r\n" into "\r\r\n".
void Print(std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// Lowers ASCII letters only; bytes of multi-byte UTF-8 characters are left as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == Lower(prefix);
}

// Example: "/applydir:C:\x" with the name ApplyDir gives "C:\x". "/ApplyDir:" gives an empty
// string, which is not nullopt.
std::optional<std::string> OptionValue(std::string_view arg, std::string_view name) {
  std::string option = "/" + std::string(name) + ":";
  if (!StartsWithNoCase(arg, option)) return std::nullopt;
  return std::string(arg.substr(option.size()));
}

// Drops one trailing \r from each line, so LF and CRLF text give the same lines, and a final
// newline adds no empty line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in{std::string(text)};
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(begin, end - begin + 1));
}

// Example: /tmp/a becomes Z:\tmp\a. Z: is the drive where Wine maps the Unix root by default.
std::string WindowsPathOfUnix(std::string_view unixPath) {
  std::string path = "Z:" + std::string(unixPath);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace standin
