// The per-user data home, cache home and configuration home, found once at first use.
#pragma once

#include <optional>
#include <string>

namespace brevault::platform {

// What the rules read from the system; an unset environment variable is nullopt.
struct HomeSources {
  std::string home{};                // password database, else $HOME
  std::string fallback{};            // ~/.local/share, ~/.cache or ~/.config
  std::optional<std::string> xdg{};  // XDG_DATA_HOME, XDG_CACHE_HOME or XDG_CONFIG_HOME
};

// The XDG value with a leading "%USERPROFILE%" replaced by the home (joined as a path) when the
// result is absolute; else the fallback (after the same replacement) when absolute; else empty.
std::string ResolveHome(const HomeSources& sources);

HomeSources ReadDataHomeSources();
HomeSources ReadCacheHomeSources();
HomeSources ReadConfigHomeSources();

// Decided at first use and kept for the process. Tests may override them.
std::string DataHome();
std::string CacheHome();
// Settings that must not travel with the data home, which is copied to the stick.
std::string ConfigHome();
// A process that makes a data home of its own (the demo) sets it before anything reads it.
void UseDataHome(std::string dataHome);
void UseCacheHome(std::string cacheHome);
void SetDataHomeForTesting(std::string dataHome);
void SetCacheHomeForTesting(std::string cacheHome);
void SetConfigHomeForTesting(std::string configHome);

}  // namespace brevault::platform
