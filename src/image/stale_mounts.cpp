// Cleaning the DISM mounts a crash, a killed process or a reboot left behind.
#include <fmt/format.h>

#include "common/text.h"
#include "image/dism_output.h"
#include "image/dism_runner.h"
#include "platform/file_system.h"
#include "platform/leftovers.h"

namespace brevault {

namespace {

// Both InventoryForCleanup and CleanInvalidMounts use this label when they run /Cleanup-Wim.
constexpr std::string_view kCleanupWimLabel = "failed to clean corrupted DISM mount resources";

// An empty `wimPath` matches every mount. Otherwise the match ignores case, so "C:\WS\install.wim"
// matches "c:\ws\INSTALL.WIM".
std::vector<DismMountedImage> MountsOf(const std::vector<DismMountedImage>& images,
                                       const std::string& wimPath) {
  std::vector<DismMountedImage> matching;
  for (const DismMountedImage& image : images) {
    if (wimPath.empty() || EqualsIgnoreCase(image.imageFile, wimPath)) matching.push_back(image);
  }
  return matching;
}

// The inventory, cleaning corrupted mount resources once when DISM cannot list its mounts.
Result<std::vector<DismMountedImage>> InventoryForCleanup(const LogSink& log,
                                                          const DismRunner& runner) {
  Result<std::vector<DismMountedImage>> images = QueryMountedDismImages(runner);
  if (images) return images;
  const Error& queryError = images.error();
  // Only the inventory-unavailable error leads to /Cleanup-Wim. Any other query error is logged
  // and returned unchanged.
  if (!IsDismInventoryUnavailable(queryError)) {
    log(fmt::format("Failed to inspect DISM mounts: {}", queryError.message()));
    return Fail(queryError);
  }
  log(fmt::format("DISM mount inventory is unavailable; cleaning corrupted mount resources: {}",
                  queryError.message()));
  if (Status cleaned =
          RunGuardedDismCommand(runner, kCleanupWimLabel, {"/English", "/Cleanup-Wim"});
      !cleaned) {
    // Both the query error and the cleanup error are returned, joined.
    return Fail(Error::Join({queryError, cleaned.error()}));
  }
  // The second query is not followed by another cleanup, so this path runs /Cleanup-Wim at most
  // once.
  images = QueryMountedDismImages(runner);
  if (!images) return Fail("failed to verify corrupted DISM mount cleanup", images.error());
  return images;
}

// Discards one mount and removes its folder; the error is kept by the caller.
Status DiscardStaleMount(const DismMountedImage& mount, const DismRunner& runner) {
  // The folder is removed only after DISM has released the mount, so a failed discard leaves the
  // folder for DISM to find again.
  const std::string& dir = mount.mountDir;
  if (Status discarded = RunGuardedDismCommand(
          runner, fmt::format("failed to discard stale DISM mount at {}", dir),
          {"/English", "/Unmount-Image", "/MountDir:" + dir, "/Discard"});
      !discarded) {
    return discarded;
  }
  if (Status removed = platform::RemoveTree(dir); !removed) {
    return Fail(fmt::format("failed to remove stale DISM mount directory {}", dir),
                removed.error());
  }
  return Ok();
}

// One stale mount: remount what needs it, note what is invalid, discard the rest.
void CleanOneMount(const DismMountedImage& mount, const LogSink& log, const DismRunner& runner,
                   std::vector<Error>& errors, std::vector<DismMountedImage>& invalid) {
  // The status is trimmed and compared without regard to case.
  std::string_view status = TrimSpace(mount.status);
  const std::string& dir = mount.mountDir;
  // Invalid mounts are not discarded one by one. They are gathered for a single /Cleanup-Wim after
  // the loop.
  if (EqualsIgnoreCase(status, "Invalid")) {
    log(fmt::format("Cleaning invalid DISM mount at {}", dir));
    invalid.push_back(mount);
    return;
  }
  // A mount needing a remount is remounted and then falls through to the discard. If the remount
  // fails, the discard is skipped. Any other status goes straight to the discard.
  if (EqualsIgnoreCase(status, "Needs Remount")) {
    log(fmt::format("Remounting stale DISM mount at {}", dir));
    if (Status remounted = RunGuardedDismCommand(
            runner, fmt::format("failed to remount stale DISM mount at {}", dir),
            {"/English", "/Remount-Wim", "/MountDir:" + dir});
        !remounted) {
      errors.push_back(remounted.error());
      return;
    }
  }
  log(fmt::format("Discarding stale DISM mount at {}", dir));
  // The error is recorded and the caller's loop goes on with the remaining mounts.
  if (Status discarded = DiscardStaleMount(mount, runner); !discarded) {
    errors.push_back(discarded.error());
  }
}

void CleanInvalidMounts(const std::vector<DismMountedImage>& invalid, const LogSink& log,
                        const DismRunner& runner, std::vector<Error>& errors) {
  log("Cleaning corrupted DISM mount resources...");
  // If /Cleanup-Wim fails, no invalid mount folder is removed.
  if (Status cleaned =
          RunGuardedDismCommand(runner, kCleanupWimLabel, {"/English", "/Cleanup-Wim"});
      !cleaned) {
    errors.push_back(cleaned.error());
    return;
  }
  for (const DismMountedImage& mount : invalid) {
    if (Status removed = platform::RemoveTree(mount.mountDir); !removed) {
      errors.push_back(Error::Wrap(
          fmt::format("failed to remove invalid DISM mount directory {}", mount.mountDir),
          removed.error()));
    }
  }
}

// This queries DISM again after cleaning; only the first remaining mount of this WIM is named in
// the error.
Status VerifyNoMountLeft(const std::string& wimPath, const LogSink& log, const DismRunner& runner) {
  Result<std::vector<DismMountedImage>> images = QueryMountedDismImages(runner);
  if (!images) return Fail("failed to verify DISM mount cleanup", images.error());
  std::vector<DismMountedImage> left = MountsOf(*images, wimPath);
  if (!left.empty()) {
    return Fail(fmt::format("DISM mount remains active at {} with status {}", left.front().mountDir,
                            left.front().status));
  }
  log("Stale DISM mount cleanup complete.");
  return Ok();
}

// A killed injection's folder that DISM never mounted (or already let go) is not in the inventory;
// one that still holds another image's mount is left to DISM.
void RemoveUnusedMountFolders(const std::vector<DismMountedImage>& mountsBefore) {
  // The predicate is true for a folder whose path equals, ignoring case, a mount directory from
  // the inventory taken before cleaning.
  platform::RemoveEndedMakersTempFolders(kDismMountDirPrefix,
                                         [&](const std::filesystem::path& folder) {
                                           for (const DismMountedImage& mount : mountsBefore) {
                                             if (EqualsIgnoreCase(mount.mountDir, folder.string()))
                                               return true;
                                           }
                                           return false;
                                         });
}

}  // namespace

Status CleanStaleDismMounts(App& /*app*/, const std::filesystem::path& wimPath, const LogSink& log,
                            const DismRunner& runner) {
  const std::string wim = wimPath.string();
  log("Cleaning stale DISM mounts...");
  // If the inventory fails, nothing has been discarded or removed yet.
  Result<std::vector<DismMountedImage>> images = InventoryForCleanup(log, runner);
  if (!images) return Fail(images.error());

  // A failing mount does not stop the others. Invalid mounts are handled after the loop, and
  // verification runs only when nothing failed.
  std::vector<DismMountedImage> matching = MountsOf(*images, wim);
  if (matching.empty()) {
    log("No stale mounts found.");
  } else {
    std::vector<Error> errors;
    std::vector<DismMountedImage> invalid;
    for (const DismMountedImage& mount : matching) {
      CleanOneMount(mount, log, runner, errors, invalid);
    }
    if (!invalid.empty()) CleanInvalidMounts(invalid, log, runner, errors);
    if (!errors.empty()) return Fail(Error::Join(errors));
    if (Status none = VerifyNoMountLeft(wim, log, runner); !none) return none;
  }
  // This runs even when no mount matched. The full inventory is used, so mounts of other WIMs also
  // count as in use.
  RemoveUnusedMountFolders(*images);
  return Ok();
}

}  // namespace brevault
