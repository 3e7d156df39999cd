// Application icons for packages: found on the package's home page, handed out as data URLs,
// cached in memory for the process and on disk for seven days (also "no icon", once the site
// answered; a fetch that got no answer is tried again a few minutes later).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

struct App;

// The package identifier with every character other than ASCII letters, digits, "-", "." and
// "_" replaced by one "_" (one per character, also for characters of several bytes).
std::string appIconCacheKey(std::string_view packageId);

// cache home/Brevault/icons
std::filesystem::path appIconCacheFolder();

// A data URL ("data:<mime>;base64,<image>") or "" when there is no icon. Never fails.
std::string GetAppIcon(App& app, std::string packageId, std::string siteUrl);

// Forgets every icon, in memory and on disk (a missing folder is no error).
Status ClearAppIconCache(App& app);

}  // namespace brevault
