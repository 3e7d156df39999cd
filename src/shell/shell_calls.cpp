/*
 * Registers the calls the front end makes to its host. Dialog calls read the NativeShell pointer
 * from ShellServices at each call and fail with a service error when no window has set it. Folder
 * listing, opening addresses and folders, and drop routing work without a window. Input the caller
 * controls that is malformed becomes kBadRequest, and filesystem or desktop failures become
 * kServiceError.
 */
#include "shell/shell_calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "app/window_guards.h"
#include "common/program_version.h"
#include "common/text.h"
#include "platform/data_home.h"
#include "platform/desktop.h"

namespace brevault {

namespace fs = std::filesystem;

namespace {

FileDialogOptions ReadDialogOptions(const Json& args) {
  FileDialogOptions options;
  // A missing or non-object first argument yields empty strings and no filters, and any absent key
  // reads as an empty string.
  if (args.empty() || !args[0].is_object()) return options;
  const Json& json = args[0];
  options.title = ReadString(json, "title").value_or("");
  options.defaultDirectory = ReadString(json, "defaultDirectory").value_or("");
  options.defaultFilename = ReadString(json, "defaultFilename").value_or("");
  if (const Json* filters = FindKey(json, "filters"); filters && filters->is_array()) {
    for (const Json& filter : *filters) {
      options.filters.push_back({ReadString(filter, "displayName").value_or(""),
                                 ReadString(filter, "pattern").value_or("")});
    }
  }
  return options;
}

CallResult ServiceError(std::string message) {
  return std::unexpected(CallError{CallFailure::kServiceError, std::move(message)});
}

CallResult BadRequest(std::string message) {
  return std::unexpected(CallError{CallFailure::kBadRequest, std::move(message)});
}

std::string StringArgument(const Json& args, size_t index) {
  // Out-of-range and non-string arguments read as "". The callers then refuse that as an address
  // or folder, and ListFolder takes it as the home folder.
  return index < args.size() && args[index].is_string() ? args[index].get<std::string>() : "";
}

template <typename Dialog>
MethodHandler DialogCall(ShellServices& services, Dialog dialog) {
  // services is captured by reference, so it must outlive the registry. The pointer is loaded at
  // each call, so a window opened or closed after registration is seen. A cancelled dialog returns
  // an empty result, not an error.
  return [&services, dialog](App&, const Json& args) -> CallResult {
    NativeShell* native = services.native.load();
    if (!native) return ServiceError("native dialogs are not available without a window");
    return Json(dialog(*native, ReadDialogOptions(args)));
  };
}

CallResult OpenUrl(const Json& args) {
  std::string url = StringArgument(args, 0);
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return BadRequest("only http and https addresses can be opened");
  }
  if (Status opened = platform::OpenWithDesktop(url); !opened)
    return ServiceError(opened.error().message());
  return Json(nullptr);
}

CallResult OpenFolder(const Json& args) {
  std::string path = StringArgument(args, 0);
  std::error_code ec;
  // A relative path such as "docs", or any filesystem error while checking, is reported as not a
  // folder.
  if (!fs::path(path).is_absolute() || !fs::is_directory(path, ec)) {
    return ServiceError(fmt::format("failed to open folder {}: not a folder", Quote(path)));
  }
  if (Status opened = platform::OpenWithDesktop(path); !opened)
    return ServiceError(opened.error().message());
  return Json(nullptr);
}

}  // namespace

Result<Json> ListFolder(const std::string& requested) {
  // An empty request becomes the data home's home folder. If that is empty too, the error quotes
  // the empty request.
  std::string path = requested.empty() ? platform::ReadDataHomeSources().home : requested;
  if (path.empty() || !fs::path(path).is_absolute()) {
    return Fail(
        fmt::format("failed to list folder {}: the path must be absolute", Quote(requested)));
  }
  std::error_code ec;
  // canonical resolves ".", ".." and symlinks and fails on a missing path, so the returned path
  // may differ from the one requested.
  fs::path folder = fs::canonical(path, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    return Fail(fmt::format("failed to list folder {}: not a readable folder", Quote(path)));
  }
  fs::directory_iterator it(folder, ec);
  if (ec)
    return Fail(fmt::format("failed to list folder {}: {}", Quote(folder.string()), ec.message()));

  Json entries = Json::array();
  std::vector<std::tuple<bool, std::string, uintmax_t>> items;
  // An iteration error ends the listing early, keeping the entries read so far, instead of failing
  // the call.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entryError;
    bool isDir = it->is_directory(entryError);
    // Folders, non-regular files and entries whose checks failed all report size 0; one error code
    // serves the three queries.
    uintmax_t size = !isDir && it->is_regular_file(entryError) ? it->file_size(entryError) : 0;
    items.emplace_back(isDir, it->path().filename().string(), entryError ? 0 : size);
  }
  // Folders come first, then names compared case-insensitively in ASCII, with an exact comparison
  // breaking ties: "Readme" sorts before "readme", and both sort before "zeta".
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a);
    std::string la = ToLowerAscii(std::get<1>(a)), lb = ToLowerAscii(std::get<1>(b));
    return la != lb ? la < lb : std::get<1>(a) < std::get<1>(b);
  });
  for (const auto& [isDir, name, size] : items) {
    entries.push_back({{"name", name}, {"isDir", isDir}, {"size", size}});
  }
  std::string parent = folder == folder.root_path() ? "" : folder.parent_path().string();
  return Json{{"path", folder.string()}, {"parent", parent}, {"entries", std::move(entries)}};
}

void RegisterShellCalls(MethodRegistry& registry, ShellServices& services) {
  // nativeDialogs reflects the pointer at the moment of the call, not at registration.
  registry.Add("GetShellInfo", [&services](App&, const Json&) -> CallResult {
    return Json{{"nativeDialogs", services.native.load() != nullptr}, {"version", kProgramVersion}};
  });
  registry.Add("OpenFileDialog",
               DialogCall(services, [](NativeShell& n, const FileDialogOptions& o) {
                 return n.OpenFile(o);
               }));
  registry.Add("OpenMultipleFilesDialog",
               DialogCall(services, [](NativeShell& n, const FileDialogOptions& o) {
                 return n.OpenFiles(o);
               }));
  registry.Add("OpenFolderDialog",
               DialogCall(services, [](NativeShell& n, const FileDialogOptions& o) {
                 return n.OpenFolder(o);
               }));
  registry.Add("SaveFileDialog",
               DialogCall(services, [](NativeShell& n, const FileDialogOptions& o) {
                 return n.SaveFile(o);
               }));
  registry.Add("ListFolder", [](App&, const Json& args) -> CallResult {
    Result<Json> listing = ListFolder(StringArgument(args, 0));
    if (!listing) return ServiceError(listing.error().message());
    return *listing;
  });
  registry.Add("OpenURL", [](App&, const Json& args) { return OpenUrl(args); });
  registry.Add("OpenFolder", [](App&, const Json& args) { return OpenFolder(args); });
  registry.Add("RouteDrop", [](App& app, const Json& args) -> CallResult {
    // Exactly two arguments are required, and the path elements themselves are not checked here.
    // ["/a"], "t1" is repackaged as {"droppedFiles": ["/a"], "dropTargetDetails": {"id": "t1"}}.
    if (args.size() != 2 || !args[0].is_array() || !args[1].is_string()) {
      return BadRequest("RouteDrop expects a list of paths and a drop target id");
    }
    RouteDroppedFiles(&app,
                      Json{{"droppedFiles", args[0]}, {"dropTargetDetails", {{"id", args[1]}}}});
    return Json(nullptr);
  });
}

}  // namespace brevault
