// Shared parts of the WinPE stand-in programs: each one records its call (program name and
// arguments as received) in the calls log named by BREVAULT_WINPE_CALLS, so a test can check
// what the deployment engine ran, in order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

std::string Utf8(std::wstring_view text);
std::wstring Wide(std::string_view text);
std::filesystem::path PathOf(std::string_view text);

// The arguments after the program, split by the C runtime's rules (CommandLineToArgvW).
std::vector<std::string> Arguments();
// The program's file name in lower case without ".exe" ("diskpart", "setup-inno").
std::string ProgramName();
std::string Env(const char* name);

// One calls-log line: the name, then each argument; an argument that is empty or holds a space,
// a tab or a double quote is written in double quotes, with inner quotes doubled.
std::string FormatCall(std::string_view program, const std::vector<std::string>& args);
// Appends the call line and `detail` (each of its lines indented by four spaces).
void LogCall(const std::vector<std::string>& args, std::string_view detail = "");
// BREVAULT_WINPE_FAIL names this program: it then exits 1 after logging.
bool Failing();

std::optional<std::string> ReadText(const std::filesystem::path& path);
bool WriteText(const std::filesystem::path& path, std::string_view text);
// Writes to stdout as it is, unbuffered, so a reader of the pipe sees it at once.
void Print(std::string_view text);

std::string Lower(std::string_view text);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The value of "/Name:value" when `arg` is that option (case-insensitive name).
std::optional<std::string> OptionValue(std::string_view arg, std::string_view name);
std::vector<std::string> Lines(std::string_view text);
std::string Trim(std::string_view text);

// "/tmp/x/S" as Wine sees it through drive Z: ("Z:\tmp\x\S").
std::string WindowsPathOfUnix(std::string_view unixPath);

}  // namespace standin
