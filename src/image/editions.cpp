/*
 * Reads edition facts from the workspace's WIM files through wimlib-imagex and gives them JSON
 * shapes for the UI. ISO facts come from the first image of install.wim and are cached on the app,
 * under a mutex, once known. The edition list comes from the full install image when it exists,
 * else from install.wim. The last two functions clear the cached info and the selected index.
 */
#include "image/editions.h"

#include <mutex>

#include "app/app.h"
#include "app/tool_set.h"
#include "image/editions_xml.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"

namespace brevault {

void to_json(Json& json, const WimImageInfo& image) {
  json = Json{{"index", image.index}, {"name", image.name}, {"displayName", image.displayName}};
}

void to_json(Json& json, const EditionSelectionStatus& status) {
  json = Json{{"editionSelected", status.editionSelected}, {"displayName", status.displayName}};
}

void to_json(Json& json, const IsoInfo& info) {
  // These keys are capitalised, unlike those of the other two types.
  json = Json{{"OS", info.os},
              {"Version", info.version},
              {"Build", info.build},
              {"Architecture", info.architecture}};
}

namespace {

constexpr const char* kUnknown = "Unknown";

// Lstat does not follow links, so a dangling link still counts as present.
bool Exists(const fs::path& path) { return platform::Lstat(path).has_value(); }

// The first image of `wim`, or nothing when it cannot be read.
std::optional<WimXmlImage> FirstImageOf(const fs::path& wim) {
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return std::nullopt;
  Result<std::vector<WimXmlImage>> images = ReadWimImages(*wimlib, wim);
  if (!images || images->empty()) return std::nullopt;
  return images->front();
}

IsoInfo ComputeIsoInfo() {
  Result<fs::path> isoDir = IsoDirectory();
  // Every failure, from a missing workspace to an unreadable WIM, gives all four fields as
  // "Unknown".
  if (!isoDir) return {kUnknown, kUnknown, kUnknown, kUnknown};
  fs::path installWim = InstallWimPath(*isoDir);
  if (!Exists(installWim)) return {kUnknown, kUnknown, kUnknown, kUnknown};
  std::optional<WimXmlImage> first = FirstImageOf(installWim);
  if (!first) return {kUnknown, kUnknown, kUnknown, kUnknown};
  return SummarizeImage(*first);
}

}  // namespace

IsoInfo GetIsoInfo(App& app) {
  {
    std::lock_guard lock(app.image.cachedIsoInfoMu);
    // The lock is released before the slow read, so two callers may both compute it, and each then
    // stores its own result.
    if (app.image.cachedIsoInfo) return *app.image.cachedIsoInfo;
  }
  IsoInfo info = ComputeIsoInfo();
  // An unprepared workspace reads as unknown; asking again later must look again.
  if (info.os != kUnknown) {
    std::lock_guard lock(app.image.cachedIsoInfoMu);
    app.image.cachedIsoInfo = info;
  }
  return info;
}

Result<std::vector<WimImageInfo>> GetWimImages(App&) {
  Result<fs::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  fs::path wim = InstallFullWimPath(*isoDir);
  // The full install image is preferred and install.wim is the fallback. The error names
  // install.wim either way.
  if (!Exists(wim)) wim = InstallWimPath(*isoDir);
  if (!Exists(wim)) return Fail("install.wim not found");
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return Fail("failed to locate wimlib-imagex", wimlib.error());
  Result<std::vector<WimXmlImage>> images = ReadWimImages(*wimlib, wim);
  if (!images) return Fail(images.error());
  std::vector<WimImageInfo> editions = ListEditions(*images);
  if (editions.empty()) return Fail("no images found in install.wim");
  return editions;
}

EditionSelectionStatus GetEditionSelectionStatus(App&) {
  Result<fs::path> isoDir = IsoDirectory();
  // A selection counts as made exactly when the full image exists. Its display name then comes
  // from the first image of install.wim, or is empty when that cannot be read.
  if (!isoDir || !Exists(InstallFullWimPath(*isoDir))) return {false, ""};
  std::optional<WimXmlImage> first = FirstImageOf(InstallWimPath(*isoDir));
  return {true, first ? DisplayNameOf(*first) : ""};
}

void ForgetIsoInfo(App& app) {
  std::lock_guard lock(app.image.cachedIsoInfoMu);
  app.image.cachedIsoInfo.reset();
}

void ResetSelectedWimIndex(App& app) {
  std::lock_guard lock(app.image.selectedWimIndexMu);
  app.image.selectedWimIndex = 0;
}

}  // namespace brevault
