// Validation of a WinPE driver selection: every refusal happens here, before anything is written.
#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <fmt/format.h>

#include "common/path_rules.h"
#include "common/text.h"
#include "library/pe_drivers_import.h"
#include "library/pe_drivers_model.h"
#include "platform/file_system.h"
#include "platform/tree_walk.h"

namespace brevault {

namespace {

constexpr const char* kExtractFolderAdvice =
    "extract the downloaded .cab, .exe, or .zip driver package first, then import the extracted "
    "folder";

// The extension of a file name from its last ".", or "" without one.
std::string_view Extension(std::string_view name) {
  // Example: "net.inf" gives ".inf", "a.b.cab" gives ".cab", "README" gives "", and a file named
  // just ".inf" also gives ".inf".
  size_t dot = name.rfind('.');
  return dot == name.npos ? std::string_view() : name.substr(dot);
}

// Expects an extension that is already lower-cased; its only caller passes ToLowerAscii output.
bool IsArchiveExtension(const std::string& lowerExtension) {
  return lowerExtension == ".cab" || lowerExtension == ".exe" || lowerExtension == ".zip";
}

// Absolute and lexically clean, without a trailing separator (like the selected path's own name).
Result<fs::path> AbsoluteClean(const fs::path& path) {
  // The system would cut the path short at a NUL byte.
  if (path.native().find('\0') != std::string::npos) {
    return Fail(SystemError("abs", path.string(), EINVAL));
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return Fail(SystemError("abs", path.string(), ec.value()));
  // Example: "/a/b/../c/" normalizes to "/a/c/" and the loop strips it to "/a/c"; "/" stays "/"
  // because a single character is kept.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Letter case is ignored, since the library ends up on Windows media.
bool IsInsideLibrary(const fs::path& path, const fs::path& library) {
  std::string lowerPath = ToLowerAscii(path.string());
  std::string lowerLibrary = ToLowerAscii(library.string());
  if (lowerPath == lowerLibrary) return true;
  if (!lowerLibrary.ends_with('/')) lowerLibrary += '/';
  // Example: with library "/data/PEDrivers", "/data/pedrivers/x" matches but "/data/PEDriversOld"
  // does not, because the separator is appended before the prefix test.
  return lowerPath.starts_with(lowerLibrary);
}

// Walks the whole folder (also after a first .inf) so that links and the entry limit are checked
// everywhere. The walker's entry budget is shared by the whole selection.
Result<bool> SearchForInf(const fs::path& folder, platform::TreeWalker& walker) {
  bool found = false;
  // Every entry of the tree reaches this callback. found only records a hit, so the walk goes on
  // to check the remaining entries.
  Status walked = walker.Walk(folder, "", [&](const platform::WalkEntry& entry) -> Status {
    std::string parent = Quote(entry.path.parent_path().string());
    if (entry.kind == platform::FileKind::kSymlink) {
      return Fail(
          fmt::format("driver folder {} contains a symbolic link ({})", parent, Quote(entry.name)));
    }
    // Anything that is neither a link, a regular file nor a folder is refused.
    if (entry.kind == platform::FileKind::kOther) {
      return Fail(
          fmt::format("driver folder {} contains an entry that is not a file or folder ({})",
                      parent, Quote(entry.name)));
    }
    // Only regular files count, so a folder named "x.inf" does not; "NET.INF" counts because case
    // is ignored.
    if (entry.kind == platform::FileKind::kRegular &&
        EqualsIgnoreCase(Extension(entry.name), ".inf")) {
      found = true;
    }
    return Ok();
  });
  if (!walked) return Fail(walked.error());
  return found;
}

platform::TreeWalker SelectionWalker() {
  // Unlike the tree views, no order is set, since only whether an .inf exists matters here.
  return platform::TreeWalker({
      .tooManyEntries = "the selected driver folders contain too many entries",
      .listFailed =
          [](const fs::path& folder, const Error& cause) {
            return Error::Wrap(
                fmt::format("failed to read the driver folder {}", Quote(folder.string())), cause);
          },
  });
}

// What the batch learns while its paths are checked one by one.
struct BatchState {
  // Destination names seen so far in this call, lower-cased, so that two names Windows would treat
  // as one are caught.
  std::set<std::string> lowerNames;
  platform::TreeWalker walker = SelectionWalker();
  // Set only for plain files; each folder is checked for its own .inf.
  bool anyFile = false;
  bool anyInfFile = false;
};

Result<plannedPEDriverImport> PlanOne(const fs::path& library, const std::string& selected,
                                      BatchState& batch) {
  Result<fs::path> absolute = AbsoluteClean(selected);
  if (!absolute) {
    return Fail(fmt::format("failed to resolve the selected driver path {}", Quote(selected)),
                absolute.error());
  }
  // The library path is already absolute and clean, so a relative or untidy selection is compared
  // like for like.
  if (IsInsideLibrary(*absolute, library)) {
    return Fail(fmt::format("cannot import {} because it is already inside the PEDrivers folder",
                            Quote(selected)));
  }
  // Lstat inspects the selected path itself, so a link is refused instead of its target being
  // imported.
  Result<platform::FileInfo> info = platform::Lstat(*absolute);
  if (!info) {
    return Fail(fmt::format("failed to read the selected driver path {}", Quote(selected)),
                info.error());
  }
  if (info->kind == platform::FileKind::kSymlink) {
    return Fail(fmt::format("selected driver path {} is a symbolic link", Quote(selected)));
  }
  // After AbsoluteClean the filename is the last real element: "/x/drv/" gives "drv", and "/"
  // gives an empty name that the next check refuses.
  std::string name = absolute->filename().string();
  // "/" has no name of its own, and a name Windows cannot hold would not survive the flash.
  if (!IsPlainLocalName(name)) {
    return Fail(fmt::format("selected driver path {} does not have a valid file or folder name",
                            Quote(selected)));
  }
  // Example: "Net" selected after "net" fails here, even from different source folders.
  if (!batch.lowerNames.insert(ToLowerAscii(name)).second) {
    return Fail(fmt::format("{} was selected more than once", Quote(name)));
  }
  if (info->kind == platform::FileKind::kDirectory) {
    // The folder passes if it holds a regular .inf file at any depth, not only at its top.
    Result<bool> hasInf = SearchForInf(*absolute, batch.walker);
    if (!hasInf) return Fail(hasInf.error());
    if (!*hasInf) {
      return Fail(fmt::format("the driver folder {} does not contain an .inf file — {}",
                              Quote(name), kExtractFolderAdvice));
    }
    return plannedPEDriverImport{absolute->string(), name, true};
  }
  if (info->kind != platform::FileKind::kRegular) {
    return Fail(fmt::format("selected driver path {} is not a file or folder", Quote(selected)));
  }
  std::string extension = ToLowerAscii(Extension(name));
  // Checked case-insensitively: "Drv.CAB" is refused and reported as ".cab".
  if (IsArchiveExtension(extension)) {
    return Fail(fmt::format(
        "{} is a {} driver package — extract the archive first, then import the extracted folder "
        "or files",
        Quote(name), extension));
  }
  batch.anyFile = true;
  // anyInfFile stays set once any selected file is an .inf, whatever its position in the
  // selection.
  batch.anyInfFile = batch.anyInfFile || extension == ".inf";
  return plannedPEDriverImport{absolute->string(), name, false};
}

// Existing library entries, by lower-cased name, telling whether each is a folder.
Result<std::map<std::string, bool>> LibraryNamesIgnoringCase(const fs::path& library) {
  auto entries = platform::ListFolder(library);
  if (!entries) return Fail("failed to inspect the WinPE drivers directory", entries.error());
  std::map<std::string, bool> names;
  for (const platform::FolderEntry& entry : *entries) {
    // emplace keeps the first entry when two library names differ only in case.
    names.emplace(ToLowerAscii(entry.name), entry.kind == platform::FileKind::kDirectory);
  }
  return names;
}

Status ConflictError(const std::string& name, bool existingIsFolder) {
  return Fail(fmt::format(
      "{} already exists in the imported WinPE drivers — remove the existing {} first, then "
      "import again",
      Quote(name), existingIsFolder ? "folder" : "file"));
}

// Existing entries are never overwritten; a name that differs only in letter case counts too,
// since Windows would see one entry.
Status CheckConflicts(const fs::path& library, const std::vector<plannedPEDriverImport>& plan) {
  auto state = inspectPEDriversDirectory(library);
  if (!state) return Fail(state.error());
  // A missing library has nothing to conflict with; it is created later by copyPlannedPEDrivers.
  if (!state->exists) return Ok();
  auto existing = LibraryNamesIgnoringCase(library);
  if (!existing) return Fail(existing.error());
  for (const plannedPEDriverImport& item : plan) {
    // The exact name is checked first with Lstat, so a link or a file at that name is found too;
    // it is called a folder only if it is a real directory.
    Result<platform::FileInfo> info = platform::Lstat(library / item.destinationName);
    if (info)
      return ConflictError(item.destinationName, info->kind == platform::FileKind::kDirectory);
    if (!IsNotExist(info.error())) {
      return Fail(fmt::format("failed to inspect the imported WinPE driver {}",
                              Quote(item.destinationName)),
                  info.error());
    }
    // Then a name that differs only in case, for example importing "Net" when "NET" exists.
    if (auto found = existing->find(ToLowerAscii(item.destinationName)); found != existing->end()) {
      return ConflictError(item.destinationName, found->second);
    }
  }
  return Ok();
}

}  // namespace

Result<std::vector<plannedPEDriverImport>> planPEDriverImport(
    const fs::path& library, const std::vector<std::string>& paths) {
  Result<fs::path> absoluteLibrary = AbsoluteClean(library);
  if (!absoluteLibrary) {
    return Fail("failed to resolve the WinPE drivers directory", absoluteLibrary.error());
  }
  // One BatchState, and so one walker entry budget, serves the whole selection.
  BatchState batch;
  std::vector<plannedPEDriverImport> plan;
  for (const std::string& selected : paths) {
    Result<plannedPEDriverImport> item = PlanOne(*absoluteLibrary, selected, batch);
    if (!item) return Fail(item.error());
    plan.push_back(std::move(*item));
  }
  // Example: selecting only "net.sys" and "net.cat" fails here, adding "net.inf" passes, and a
  // selection of folders only never fails here.
  if (batch.anyFile && !batch.anyInfFile) {
    return Fail(
        "the selected driver files do not include an .inf file — extract the downloaded .cab, "
        ".exe, or .zip driver package first, then import the extracted files");
  }
  // Conflicts are checked last, once every item is known to be valid, with exact names first and
  // then case-insensitive ones.
  if (Status free = CheckConflicts(*absoluteLibrary, plan); !free) return Fail(free.error());
  return plan;
}

}  // namespace brevault
