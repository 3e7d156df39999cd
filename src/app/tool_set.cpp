// Preparing the tool-set folder: validate, else stage a fresh copy and swap it in.
#include "app/tool_set.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/data_layout.h"
#include "common/embedded_file.h"
#include "platform/current_process.h"
#include "platform/data_home.h"
#include "platform/file_system.h"

namespace brevault {

// Generated from the build's tool folder (cmake/ToolSet.cmake).
std::span<const EmbeddedFile> EmbeddedToolFiles();

namespace {

// Records the data home the folder was prepared for, so CachedToolSetDir prepares again when the
// data home changes.
struct ToolSetCache {
  std::string dataHome;
  fs::path folder;
};

// Guards cache and toolSource and is held for a whole preparation, so two callers in this process
// never build the folder at once; ToolSetMutex exposes it for the busy check.
std::mutex toolSetMutex;
ToolSetCache cache;
EmbeddedToolSource toolSource;

Result<EmbeddedToolFile> FindCarried(std::string_view name, const char* failure) {
  for (const EmbeddedFile& file : EmbeddedToolFiles()) {
    if (file.name == name) return EmbeddedToolFile{std::string(name), file.data};
  }
  return Fail(failure, Error::Wrap(fmt::format("open {}", name), ErrNotExist));
}

// Stages the six files and the manifest, checks them, and moves them into place; an invalid
// folder at the target is set aside first and removed at the end.
Status RebuildToolSet(const fs::path& setsDir, const fs::path& target,
                      const std::vector<EmbeddedToolFile>& files, const ToolManifest& manifest) {
  // Staging is made inside setsDir, the target's parent, so the final step is a rename within one
  // folder; stagingRemoval removes the staging path when the function returns.
  Result<fs::path> staging = platform::MakeTempDir(setsDir, ".staging-");
  if (!staging) return Fail("failed to create tool staging directory", staging.error());
  platform::ScopedTreeRemoval stagingRemoval(*staging);
  // The staging folder becomes the tool-set folder: 0755 like every folder.
  std::error_code modeError;
  // The error is ignored; nothing below depends on the folder's mode.
  fs::permissions(*staging, fs::perms(0755), modeError);

  for (const EmbeddedToolFile& file : files) {
    std::string_view bytes(reinterpret_cast<const char*>(file.data.data()), file.data.size());
    if (Status written = platform::WriteFile(*staging / file.name, bytes, 0755); !written) {
      return Fail(fmt::format("failed to write embedded tool {}", Quote(file.name)),
                  written.error());
    }
  }
  if (Status written =
          platform::WriteFile(*staging / "manifest.json", SerializeToolManifest(manifest));
      !written) {
    return Fail("failed to write embedded tool manifest", written.error());
  }
  // The staged copy goes through the same validator as an existing folder, so a bad write is
  // caught before it replaces anything.
  if (Status valid = ValidateToolSetFolder(*staging, manifest); !valid) {
    return Fail("embedded tool set validation failed", valid.error());
  }

  Result<platform::FileInfo> existing = platform::Lstat(target);
  if (!existing && !IsNotExist(existing.error())) {
    return Fail("failed to inspect embedded tool set", existing.error());
  }
  // With nothing at the target, the staged folder is renamed straight in.
  if (!existing) {
    if (Status moved = platform::Rename(*staging, target); !moved) {
      return Fail("failed to activate embedded tool set", moved.error());
    }
    return Ok();
  }

  // Here the existing target has already failed validation in PrepareLocked. It is renamed to
  // <target>.invalid.<pid>, after any leftover at that name is cleared.
  fs::path aside = fmt::format("{}.invalid.{}", target.string(), platform::CurrentProcessId());
  platform::ScopedTreeRemoval asideRemoval(aside);
  if (Status cleared = platform::RemoveTree(aside); !cleared) {
    return Fail("failed to replace invalid embedded tool set", cleared.error());
  }
  if (Status movedAside = platform::Rename(target, aside); !movedAside) {
    return Fail("failed to replace invalid embedded tool set", movedAside.error());
  }
  if (Status moved = platform::Rename(*staging, target); !moved) {
    // If the new folder cannot be moved in, the old one is moved back and kept; if that also
    // fails, asideRemoval deletes it.
    if (platform::Rename(aside, target)) asideRemoval.Keep();
    return Fail("failed to activate embedded tool set", moved.error());
  }
  return Ok();
}

// Uses the tool-set folder when it validates, else rebuilds it; the caller holds the lock.
Result<fs::path> PrepareLocked(const fs::path& setsDir, const std::vector<EmbeddedToolFile>& files,
                               const ToolManifest& manifest) {
  fs::path target = setsDir / manifest.toolSetId;
  // A folder that validates is used as it is, so the files are rewritten only when missing or
  // changed.
  if (!ValidateToolSetFolder(target, manifest)) {
    if (Status rebuilt = RebuildToolSet(setsDir, target, files, manifest); !rebuilt) {
      return Fail(rebuilt.error());
    }
  }
  // The cache is set only after success and is keyed by the current data home.
  cache = {platform::DataHome(), target};
  return target;
}

struct Prepared {
  std::vector<EmbeddedToolFile> files;
  ToolManifest manifest;
  fs::path setsDir;
};

// Reads the carried files and finds (or creates) the folder of tool sets.
Result<Prepared> ReadAndLocate() {
  // The manifest is rebuilt from the carried bytes on every call, so the folder name follows the
  // tool contents.
  Result<std::vector<EmbeddedToolFile>> files = ReadEmbeddedToolFiles();
  if (!files) return Fail(files.error());
  ToolManifest manifest = BuildToolManifest(*files);
  Result<fs::path> setsDir = EnsureToolSetsDir();
  if (!setsDir) return Fail(setsDir.error());
  return Prepared{std::move(*files), std::move(manifest), *setsDir};
}

Result<fs::path> ToolPath(const char* name) {
  Result<fs::path> folder = CachedToolSetDir();
  if (!folder) return Fail(folder.error());
  return *folder / name;
}

}  // namespace

Result<std::vector<EmbeddedToolFile>> ReadEmbeddedToolFiles() {
  // A test source, when set, replaces the carried files entirely, and its files are used in the
  // order it returns them, unsorted.
  if (toolSource) return toolSource();
  struct Wanted {
    const char* name;
    const char* failure;
  };
  static const Wanted trees[] = {
      {"7z.exe", "failed to read embedded 7-Zip executable"},
      {"7z.dll", "failed to read embedded 7-Zip library"},
      {"wimlib-imagex.exe", "failed to read embedded wimlib executable"},
      {"libwim-15.dll", "failed to read embedded wimlib library"},
      {"deployer.exe", "failed to read embedded deployment engine"},
      {"olvi-worker.exe", "failed to read embedded assistant worker"},
  };
  std::vector<EmbeddedToolFile> files;
  for (const Wanted& wanted : trees) {
    Result<EmbeddedToolFile> file = FindCarried(wanted.name, wanted.failure);
    if (!file) return Fail(file.error());
    files.push_back(std::move(*file));
  }
  // Sorted by name so that BuildToolManifest sees a fixed order and the set ID does not depend on
  // the table's order.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return files;
}

Result<fs::path> PrepareToolSet() {
  Result<Prepared> prepared = ReadAndLocate();
  if (!prepared) return Fail(prepared.error());
  // The carried files are read before the lock is taken; only the folder check and the rebuild run
  // under it.
  std::lock_guard lock(toolSetMutex);
  return PrepareLocked(prepared->setsDir, prepared->files, prepared->manifest);
}

Result<fs::path> CachedToolSetDir() {
  std::lock_guard lock(toolSetMutex);
  // A cached folder is returned without being checked again; a changed data home or an empty cache
  // prepares afresh under the same lock.
  if (cache.dataHome == platform::DataHome() && !cache.folder.empty()) return cache.folder;
  Result<Prepared> prepared = ReadAndLocate();
  if (!prepared) return Fail(prepared.error());
  return PrepareLocked(prepared->setsDir, prepared->files, prepared->manifest);
}

Result<fs::path> SevenZipPath() { return ToolPath("7z.exe"); }
Result<fs::path> WimlibPath() { return ToolPath("wimlib-imagex.exe"); }
Result<fs::path> DeployerPath() { return ToolPath("deployer.exe"); }
Result<fs::path> WorkerPath() { return ToolPath("olvi-worker.exe"); }

std::mutex& ToolSetMutex() { return toolSetMutex; }

// Clearing the cache makes the next lookup prepare a folder from the new source.
void SetEmbeddedToolSourceForTesting(EmbeddedToolSource source) {
  std::lock_guard lock(toolSetMutex);
  toolSource = std::move(source);
  cache = {};
}

void ResetToolSetCacheForTesting() {
  std::lock_guard lock(toolSetMutex);
  cache = {};
}

}  // namespace brevault
