/*
 * Gives facts about the running process and acts on it: its id, a short list of environment
 * entries, and its executable path and arguments read from /proc. ExecProgram replaces the process
 * with another program and returns only if execv fails.
 */
#include "platform/current_process.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/file_system.h"

namespace brevault::platform {

long CurrentProcessId() { return static_cast<long>(getpid()); }

std::vector<std::string> EssentialEnvironment() {
  // Unset and empty variables are skipped, and this array's order is the output order.
  static constexpr std::array<std::string_view, 9> kNames = {
      "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE", "TZ", "TMPDIR"};
  std::vector<std::string> entries;
  for (std::string_view name : kNames) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value && *value) entries.push_back(std::string(name) + "=" + value);
  }
  // Every locale category (LC_ALL, LC_CTYPE, ...), sorted for a stable order.
  std::vector<std::string> locale;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    size_t equals = text.find('=');
    // An LC_ entry is kept only when it has a value after '=', so "LC_ALL=" is dropped.
    if (text.starts_with("LC_") && equals != std::string_view::npos && equals + 1 < text.size()) {
      locale.emplace_back(text);
    }
  }
  std::sort(locale.begin(), locale.end());
  entries.insert(entries.end(), locale.begin(), locale.end());
  return entries;
}

Result<std::filesystem::path> CurrentExecutablePath() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Fail(SystemError("readlink", "/proc/self/exe", ec.value()));
  return path;
}

Result<std::vector<std::string>> CurrentProcessArguments() {
  Result<std::string> cmdline = ReadFile("/proc/self/cmdline");
  if (!cmdline) return Fail(cmdline.error());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < cmdline->size()) {
    // Arguments in cmdline are separated by NUL. A last argument with no trailing NUL runs to the
    // end, and an empty argument between two NULs is kept.
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  // The first entry is the program name; it is dropped so only the arguments remain.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Status ExecProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The UI server's sockets and every other open file stay with the old program.
  (void)close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::vector<char*> argv;
  std::string path = program.string();
  argv.push_back(path.data());
  // The copies give execv the non-const char* it needs without changing the caller's strings.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(path.c_str(), argv.data());
  // Reached only when execv failed, and errno still holds its reason.
  return Fail(SystemError("exec", path, errno));
}

}  // namespace brevault::platform
