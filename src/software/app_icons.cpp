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
#include "software/app_icon_network.h"

namespace brevault {

namespace {

constexpr std::chrono::seconds kFreshFor{7 * 24 * 60 * 60};
// After a fetch that got no answer (the network is down, say), the next try waits this long.
constexpr std::chrono::minutes kRetryAfterNoAnswer{5};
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
// Two calls for one package may write at once, so each writes a temporary file of its own.
void writeAppIconCacheFile(const std::string& key, const DownloadedIcon& icon) {
  if (!platform::MakeDirs(appIconCacheFolder())) return;
  (void)platform::WriteFileAtomic(IconFile(key, icon.format), icon.bytes, 0644);
}

void writeAppIconNotFoundMarker(const std::string& key) {
  if (!platform::MakeDirs(appIconCacheFolder())) return;
  (void)platform::WriteFile(NotFoundMarker(key), kNotFoundMarker, 0644);
}

// An icon's data URL, or "" for none. `definite` is false when some request got no answer at
// all: then "none" says nothing about the site and is not remembered.
struct FetchedIcon {
  std::string dataUrl;
  bool definite = true;
};

FetchedIcon fetchAndCacheAppIcon(const std::string& key, const std::string& siteUrl) {
  Result<Url> site = ParseUrl(siteUrl);
  if (!site || (site->scheme != "http" && site->scheme != "https")) return {};
  IconCandidateUrls candidates = collectIconCandidateUrls(siteUrl);
  bool definite = candidates.pageAnswered;
  for (const std::string& candidate : candidates.urls) {
    Result<DownloadedIcon> icon = downloadAndValidateAppIcon(candidate);
    if (!icon) {
      if (icon.error().Is(ErrIconNoAnswer)) definite = false;
      continue;
    }
    writeAppIconCacheFile(key, *icon);
    return {DataUrl(icon->format, icon->bytes)};
  }
  if (definite) writeAppIconNotFoundMarker(key);
  return {"", definite};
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
    auto retry = state.appIconRetryAt.find(key);
    if (retry != state.appIconRetryAt.end() && std::chrono::steady_clock::now() < retry->second) {
      return "";
    }
  }
  FetchedIcon result;
  if (!IsFresh(NotFoundMarker(key))) {
    std::optional<std::string> cached = ReadFreshIcon(key);
    result = cached ? FetchedIcon{std::move(*cached)}
                    : fetchAndCacheAppIcon(key, std::string(TrimSpace(siteUrl)));
  }
  std::lock_guard lock(state.appIconCacheMu);
  if (result.definite) {
    state.appIconCache[key] = result.dataUrl;
    state.appIconRetryAt.erase(key);
  } else {
    state.appIconRetryAt[key] = std::chrono::steady_clock::now() + kRetryAfterNoAnswer;
  }
  return result.dataUrl;
}

Status ClearAppIconCache(App& app) {
  {
    std::lock_guard lock(app.software.appIconCacheMu);
    app.software.appIconCache.clear();
    app.software.appIconRetryAt.clear();
  }
  return platform::RemoveTree(appIconCacheFolder());
}

}  // namespace brevault
