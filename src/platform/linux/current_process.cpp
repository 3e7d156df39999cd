#include "platform/current_process.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"

namespace brevault::platform {

long CurrentProcessId() { return static_cast<long>(getpid()); }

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
    size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    args.push_back(cmdline->substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

Status ReplaceExecutableAndExec(const std::filesystem::path& replacement,
                                const std::filesystem::path& target,
                                const std::vector<std::string>& args) {
  if (Status renamed = Rename(replacement, target); !renamed) return renamed;
  // The UI server's sockets and every other open file stay with the old program.
  (void)close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::vector<char*> argv;
  std::string program = target.string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  return Fail(SystemError("exec", program, errno));
}

}  // namespace brevault::platform
