/*
 * Finds the executable file a command name refers to, in the manner of a shell's PATH search. A
 * name containing a slash is checked directly and returned unchanged. Any other name is tried in
 * each absolute folder of the colon-separated search path, in order, and the first candidate that
 * is an executable regular file wins. LookPath reads PATH from the environment and treats an unset
 * one as empty.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/process.h"

namespace brevault::platform {

const Error ErrProgramNotFound = Error::Sentinel("executable file not found in $PATH");

namespace {

// 0 when `path` is a file we may execute, else the errno that says why not.
int ExecutableProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // Directories and files with no execute bit at all are refused here. access() below then checks
  // the permission for this process.
  if (!S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

}  // namespace

Result<std::string> LookPathIn(std::string_view name, std::string_view searchPath) {
  std::string wanted(name);
  if (wanted.find('/') != std::string::npos) {
    if (int problem = ExecutableProblem(wanted); problem != 0) {
      return Fail(SystemError("exec", wanted, problem));
    }
    return wanted;
  }
  if (!wanted.empty()) {
    size_t start = 0;
    // The <= lets a trailing colon yield a final empty entry. For example, "/bin:" gives "/bin"
    // and then "".
    while (start <= searchPath.size()) {
      size_t end = searchPath.find(':', start);
      if (end == std::string_view::npos) end = searchPath.size();
      std::string_view folder = searchPath.substr(start, end - start);
      start = end + 1;
      // Empty and relative entries such as "" or "." are skipped, so the current folder is never
      // searched.
      if (!folder.starts_with('/')) continue;
      std::string candidate = fmt::format("{}/{}", folder, wanted);
      if (ExecutableProblem(candidate) == 0) return candidate;
    }
  }
  // This is reached for an empty name and for a name found in no folder.
  return Fail(fmt::format("exec: {}", Quote(wanted)), ErrProgramNotFound);
}

Result<std::string> LookPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  return LookPathIn(name, path == nullptr ? "" : path);
}

}  // namespace brevault::platform
