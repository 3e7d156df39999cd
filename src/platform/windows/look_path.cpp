// Finding a program as the Windows command shell would, minus the current folder: a name with a
// folder in it is used as it is, a bare name is searched in the absolute folders of %PATH%, and a
// name without an extension is tried with each extension of %PATHEXT%.
#include <windows.h>

#include <vector>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/process.h"
#include "platform/utf8_path.h"
#include "platform/windows/system_error.h"
#include "platform/windows/wide_text.h"

namespace brevault::platform {

const Error ErrProgramNotFound = Error::Sentinel("executable file not found in %PATH%");

namespace {

constexpr std::string_view kDefaultExtensions = ".COM;.EXE;.BAT;.CMD";

std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string item(TrimSpace(list.substr(start, end - start)));
    // PATH entries may be quoted ("C:\Program Files\x").
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"') {
      item = item.substr(1, item.size() - 2);
    }
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

std::vector<std::string> Extensions() {
  std::optional<std::string> configured = windows::EnvironmentVariable(L"PATHEXT");
  std::vector<std::string> extensions;
  for (std::string& extension : SplitList(configured ? *configured : kDefaultExtensions)) {
    if (extension.starts_with('.')) extensions.push_back(ToLowerAscii(extension));
  }
  return extensions;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(windows::Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// `file` itself when it has an extension, else `file` with the first extension that exists.
std::optional<std::string> FindExecutable(const std::string& file,
                                          const std::vector<std::string>& extensions) {
  if (PathFromUtf8(file).has_extension() && IsFile(file)) return file;
  for (const std::string& extension : extensions) {
    std::string candidate = file + extension;
    if (IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

bool HasFolder(std::string_view name) {
  return name.find_first_of("/\\:") != std::string_view::npos;
}

// "C:\..." or "\\server\...": the folders that never depend on the current one.
bool IsAbsoluteFolder(std::string_view folder) {
  bool drive = folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/');
  return drive || folder.starts_with("\\\\");
}

}  // namespace

Result<std::string> LookPathIn(std::string_view name, std::string_view searchPath) {
  std::string wanted(name);
  std::vector<std::string> extensions = Extensions();
  if (HasFolder(wanted)) {
    if (auto found = FindExecutable(wanted, extensions)) return *found;
    return Fail(windows::WindowsError("exec", wanted, ERROR_FILE_NOT_FOUND));
  }
  if (!wanted.empty()) {
    for (const std::string& folder : SplitList(searchPath)) {
      if (!IsAbsoluteFolder(folder)) continue;
      std::string base = folder.ends_with('\\') || folder.ends_with('/')
                             ? folder + wanted
                             : fmt::format("{}\\{}", folder, wanted);
      if (auto found = FindExecutable(base, extensions)) return *found;
    }
  }
  return Fail(fmt::format("exec: {}", Quote(wanted)), ErrProgramNotFound);
}

Result<std::string> LookPath(std::string_view name) {
  std::optional<std::string> path = windows::EnvironmentVariable(L"PATH");
  return LookPathIn(name, path ? *path : "");
}

}  // namespace brevault::platform
