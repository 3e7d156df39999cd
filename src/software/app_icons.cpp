#include "software/app_icons.h"

#include <mutex>
#include <optional>

#include "app/app.h"
#include "common/crypto.h"
#include "common/text.h"
#include "common/url.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "software/app_icon_fetch.h"

namespace brevault {

namespace {

constexpr std::chrono::seconds kFreshFor{7 * 24 * 60 * 60};
constexpr std::string_view kNotFoundMarker = "notfound";

std::string DataUrl(IconFormat format, std::string_view bytes) {
  return "data:" + std::string(IconMimeType(format)) + ";base64," + Base64Encode(bytes);
}

bool IsFresh(const fs::path& path) {
  Result<platform::FileInfo> info = platform::Lstat(path);
  return info && info->kind == platform::FileKind::kRegular &&
         std::chrono::system_clock::now() - info->modified <= kFreshFor;
}

fs::path IconFile(const std::string& key, IconFormat format) {
  return appIconCacheFolder() / (key + std::string(IconFileExtension(format)));
}

fs::path NotFoundMarker(const std::string& key) {
  return appIconCacheFolder() / (key + ".notfound");
}

std::optional<std::string> ReadFreshIcon(const std::string& key) {
  for (IconFormat format : kIconFormats) {
    fs::path file = IconFile(key, format);
    if (!IsFresh(file)) continue;
    if (Result<std::string> bytes = platform::ReadFile(file)) return DataUrl(format, *bytes);
  }
  return std::nullopt;
}

// Cache writes are best effort: an icon that cannot be stored is simply fetched again later.
void writeAppIconCacheFile(const std::string& key, const DownloadedIcon& icon) {
  if (!platform::MakeDirs(appIconCacheFolder())) return;
  fs::path file = IconFile(key, icon.format);
  fs::path temp = file;
  temp += ".tmp";
  if (!platform::WriteFile(temp, icon.bytes, 0644)) return;
  if (!platform::Rename(temp, file)) (void)platform::RemoveEntry(temp);
}

void writeAppIconNotFoundMarker(const std::string& key) {
  if (!platform::MakeDirs(appIconCacheFolder())) return;
  (void)platform::WriteFile(NotFoundMarker(key), kNotFoundMarker, 0644);
}

std::string fetchAndCacheAppIcon(const std::string& key, const std::string& siteUrl) {
  Result<Url> site = ParseUrl(siteUrl);
  if (!site || (site->scheme != "http" && site->scheme != "https")) return "";
  for (const std::string& candidate : collectIconCandidateUrls(siteUrl)) {
    Result<DownloadedIcon> icon = downloadAndValidateAppIcon(candidate);
    if (!icon) continue;
    writeAppIconCacheFile(key, *icon);
    return DataUrl(icon->format, icon->bytes);
  }
  writeAppIconNotFoundMarker(key);
  return "";
}

bool IsKeyChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string appIconCacheKey(std::string_view packageId) {
  std::string key;
  for (size_t i = 0; i < packageId.size(); ++i) {
    auto c = static_cast<unsigned char>(packageId[i]);
    if (IsKeyChar(c)) {
      key.push_back(static_cast<char>(c));
      continue;
    }
    key.push_back('_');
    // The continuation bytes of a UTF-8 sequence belong to the same character.
    size_t continuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    while (continuation-- > 0 && i + 1 < packageId.size() &&
           (static_cast<unsigned char>(packageId[i + 1]) & 0xC0) == 0x80) {
      ++i;
    }
  }
  return key;
}

fs::path appIconCacheFolder() { return fs::path(platform::CacheHome()) / "Brevault" / "icons"; }

std::string GetAppIcon(App& app, std::string packageId, std::string siteUrl) {
  std::string key = appIconCacheKey(packageId);
  if (key.empty()) return "";
  SoftwareState& state = app.software;
  {
    std::lock_guard lock(state.appIconCacheMu);
    if (auto hit = state.appIconCache.find(key); hit != state.appIconCache.end()) {
      return hit->second;
    }
  }
  std::string result;
  if (!IsFresh(NotFoundMarker(key))) {
    std::optional<std::string> cached = ReadFreshIcon(key);
    result =
        cached ? std::move(*cached) : fetchAndCacheAppIcon(key, std::string(TrimSpace(siteUrl)));
  }
  std::lock_guard lock(state.appIconCacheMu);
  state.appIconCache[key] = result;
  return result;
}

Status ClearAppIconCache(App& app) {
  {
    std::lock_guard lock(app.software.appIconCacheMu);
    app.software.appIconCache.clear();
  }
  return platform::RemoveTree(appIconCacheFolder());
}

}  // namespace brevault
