// Servicing one image of install.wim: mount, add the package, commit, and never leave a mount of
// ours behind when DISM lets us discard it.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brevault {

struct App;

// One "msu-inject:log" line.
void LogMsuLine(App& app, std::string_view line);

// Image `index` of `count`. The error is the injection's answer for that image.
Status InjectMsuIntoImage(App& app, int index, int count, const std::filesystem::path& wimPath,
                          const std::filesystem::path& packagePath);

}  // namespace brevault
