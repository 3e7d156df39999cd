// The per-user data home and cache home, found once at first use.
#pragma once

#include <optional>
#include <string>

namespace brevault::platform {

// What the rules read from the system; an unset environment variable is nullopt.
struct HomeSources {
  std::string home{};                // password database, else $HOME
  std::string fallback{};            // ~/.local/share (data) or ~/.cache (cache)
  std::optional<std::string> xdg{};  // XDG_DATA_HOME or XDG_CACHE_HOME
};

// The XDG value with a leading "%USERPROFILE%" replaced by the home (joined as a path) when the
// result is absolute; else the fallback (after the same replacement) when absolute; else empty.
std::string ResolveHome(const HomeSources& sources);

HomeSources ReadDataHomeSources();
HomeSources ReadCacheHomeSources();

// Decided at first use and kept for the process. Tests may override them.
std::string DataHome();
std::string CacheHome();
// A process that makes a data home of its own (the demo) sets it before anything reads it.
void UseDataHome(std::string dataHome);
void UseCacheHome(std::string cacheHome);
void SetDataHomeForTesting(std::string dataHome);
void SetCacheHomeForTesting(std::string cacheHome);

}  // namespace brevault::platform
