/*
 * Finds the iso folder and the fixed paths inside it, lists its entries without following links,
 * and decides from marker files whether the workspace is prepared. GetImportedIso combines the
 * listing and the prepared check: a loose .iso file comes first, then a prepared workspace answers
 * the extracted marker, and otherwise the answer is empty. RemoveIfPresent and ClearReadOnly are
 * the small file helpers the other workspace steps call.
 */
#include "image/iso_workspace.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/data_layout.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {

Result<fs::path> IsoDirectory() { return EnsureIsoDir(); }

fs::path SourcesDir(const fs::path& isoDir) { return isoDir / "sources"; }
fs::path InstallWimPath(const fs::path& isoDir) { return SourcesDir(isoDir) / "install.wim"; }
fs::path InstallFullWimPath(const fs::path& isoDir) {
  return SourcesDir(isoDir) / "install_full.wim";
}
fs::path InstallWimTempPath(const fs::path& isoDir) {
  return SourcesDir(isoDir) / "install.wim.tmp";
}
fs::path BootWimPath(const fs::path& isoDir) { return SourcesDir(isoDir) / "boot.wim"; }
fs::path ExtractTempDir(const fs::path& isoDir) { return isoDir / kExtractTempName; }

Result<bool> IsWorkspacePrepared(const fs::path& isoDir) {
  const fs::path markers[] = {isoDir / kMsuRecordName, InstallWimPath(isoDir),
                              InstallFullWimPath(isoDir)};
  // The markers are checked in order, and the first one that exists answers true. An Lstat error
  // other than "does not exist" ends the check with a failure, even when a later marker exists.
  for (const fs::path& marker : markers) {
    Result<platform::FileInfo> info = platform::Lstat(marker);
    if (info) return true;
    if (!IsNotExist(info.error())) {
      return Fail(fmt::format("failed to inspect prepared ISO file {}", Quote(marker.string())),
                  info.error());
    }
  }
  return false;
}

Result<IsoDirListing> ListIsoDirectory() {
  Result<fs::path> dir = IsoDirectory();
  if (!dir) return Fail("failed to locate iso directory", dir.error());
  IsoDirListing listing{*dir, {}};
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  // The first iteration error stops the loop and fails the whole listing. An entry whose kind
  // cannot be read is kept as a non-directory instead of failing the listing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kindError;
    fs::file_status status = it->symlink_status(kindError);
    listing.entries.push_back(
        {it->path().filename().string(), !kindError && fs::is_directory(status)});
  }
  if (ec) {
    return Fail("failed to read iso directory", SystemError("open", dir->string(), ec.value()));
  }
  // Names sort by byte value, so GetImportedIso takes the first .iso name in that order: "B.iso"
  // comes before "a.iso", because capital letters sort before lowercase ones.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const IsoDirEntry& a, const IsoDirEntry& b) { return a.name < b.name; });
  return listing;
}

bool IsIsoFileName(std::string_view name) { return EndsWithIgnoreCase(name, ".iso"); }

Result<std::string> GetImportedIso(App&) {
  Result<IsoDirListing> listing = ListIsoDirectory();
  if (!listing) return Fail(listing.error());
  for (const IsoDirEntry& entry : listing->entries) {
    if (!entry.isDirectory && IsIsoFileName(entry.name)) return entry.name;
  }
  Result<bool> prepared = IsWorkspacePrepared(listing->dir);
  if (!prepared) return Fail("failed to inspect prepared ISO", prepared.error());
  if (*prepared) return std::string(kExtractedMarker);
  return std::string();
}

Status RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);  // removes a link itself, never its target
  // A missing path counts as success, so a step can clear the same path twice without failing.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return Fail(SystemError("remove", path.string(), ec.value()));
  }
  return Ok();
}

void ClearReadOnly(const fs::path& path) {
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow,
                  ignored);
}

}  // namespace brevault
