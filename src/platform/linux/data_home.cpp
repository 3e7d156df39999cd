/*
 * Resolves the user's data, cache and config folders, each worked out once and then cached for the
 * process. ReadSources collects the home (password database first, then $HOME), the XDG variable
 * and a fallback under home. ResolveHome picks the first of the XDG value and the fallback that is
 * absolute after %USERPROFILE% is replaced. Each CachedHome resolves lazily under a lock, and Set
 * overrides the value whether or not it was resolved yet.
 */
#include "platform/data_home.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace brevault::platform {

namespace {

constexpr std::string_view kProfileMarker = "%USERPROFILE%";

// "%USERPROFILE%/rest" becomes home joined with rest; anything else is kept as it is.
std::string ReplaceProfileMarker(const std::string& value, const std::string& home) {
  if (!value.starts_with(kProfileMarker)) return value;
  std::string_view rest = std::string_view(value).substr(kProfileMarker.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return home;
  return (std::filesystem::path(home) / rest).lexically_normal().string();
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::string HomeFromPasswordDatabase() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it gives no size, and 16384 bytes is then the first guess.
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the buffer was too small, so it doubles and the call is retried. Any other result
  // ends the loop, with `found` null when there is no entry or on error.
  while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // Empty means unknown, and UserHome then tries $HOME.
  if (found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

std::string UserHome() {
  std::string home = HomeFromPasswordDatabase();
  if (!home.empty()) return home;
  const char* env = std::getenv("HOME");
  // With both sources missing the home is empty. The fallback then becomes the relative
  // ".local/share", and ResolveHome returns empty.
  return env == nullptr ? "" : env;
}

std::optional<std::string> Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

HomeSources ReadSources(const char* xdgVariable, const char* folderUnderHome) {
  HomeSources sources;
  sources.home = UserHome();
  sources.fallback = (std::filesystem::path(sources.home) / folderUnderHome).string();
  sources.xdg = Env(xdgVariable);
  return sources;
}

// A home decided once and kept for the process.
class CachedHome {
 public:
  explicit CachedHome(HomeSources (*read)()) : read_(read) {}

  std::string Get() {
    std::lock_guard lock(mu_);
    // Resolution runs only while no value is set, and a value given by Set first means read_ is
    // never called. An empty result is cached as well, so later changes to the environment have no
    // effect.
    if (!value_) value_ = ResolveHome(read_());
    return *value_;
  }
  void Set(std::string value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }

 private:
  HomeSources (*read_)();
  std::mutex mu_;
  std::optional<std::string> value_;
};

CachedHome& DataHomeCache() {
  static CachedHome cache(ReadDataHomeSources);
  return cache;
}

CachedHome& CacheHomeCache() {
  static CachedHome cache(ReadCacheHomeSources);
  return cache;
}

CachedHome& ConfigHomeCache() {
  static CachedHome cache(ReadConfigHomeSources);
  return cache;
}

}  // namespace

std::string ResolveHome(const HomeSources& sources) {
  if (sources.xdg) {
    std::string fromXdg = ReplaceProfileMarker(*sources.xdg, sources.home);
    // A relative or empty XDG value is ignored: XDG_DATA_HOME=rel/dir falls through to
    // <home>/.local/share.
    if (IsAbsolute(fromXdg)) return fromXdg;
  }
  std::string fallback = ReplaceProfileMarker(sources.fallback, sources.home);
  if (IsAbsolute(fallback)) return fallback;
  // An empty result means neither source gave an absolute path.
  return "";
}

HomeSources ReadDataHomeSources() { return ReadSources("XDG_DATA_HOME", ".local/share"); }
HomeSources ReadCacheHomeSources() { return ReadSources("XDG_CACHE_HOME", ".cache"); }
HomeSources ReadConfigHomeSources() { return ReadSources("XDG_CONFIG_HOME", ".config"); }

std::string DataHome() { return DataHomeCache().Get(); }
std::string CacheHome() { return CacheHomeCache().Get(); }
std::string ConfigHome() { return ConfigHomeCache().Get(); }
void UseDataHome(std::string dataHome) { DataHomeCache().Set(std::move(dataHome)); }
void UseCacheHome(std::string cacheHome) { CacheHomeCache().Set(std::move(cacheHome)); }
void SetDataHomeForTesting(std::string dataHome) { DataHomeCache().Set(std::move(dataHome)); }
void SetCacheHomeForTesting(std::string cacheHome) { CacheHomeCache().Set(std::move(cacheHome)); }
void SetConfigHomeForTesting(std::string configHome) {
  ConfigHomeCache().Set(std::move(configHome));
}

}  // namespace brevault::platform
