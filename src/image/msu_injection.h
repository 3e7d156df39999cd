// Injecting one update package (MSU) into every image of the workspace's install.wim with DISM:
// mount, add the package, commit, one image at a time; then the file is optimised and the
// injection record marked completed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace brevault {

struct App;

struct MsuInjectionStatus {
  bool inProgress = false;
  std::string injectedFileName;
  std::string injectedAt;  // RFC 3339, empty when none is known
  int64_t progress = 0;    // 0-100
  std::string currentFileName;
  // Whether an injection can run on this system at all (DISM is there), and why not.
  bool injectionAvailable = true;
  std::string injectionUnavailableReason;  // empty when available
};

void to_json(Json& json, const MsuInjectionStatus& status);
void from_json(const Json& json, MsuInjectionStatus& status);

// The service methods. Where DISM cannot be found, InjectMsu refuses with ErrDismUnavailable
// before anything else, and GetMsuInjectStatus reports the same text.
Status InjectMsu(App& app, std::string path);
Result<MsuInjectionStatus> GetMsuInjectStatus(App& app);

// The count from wimlib-imagex "info" output: the first line that starts "Image Count:" and has
// a decimal integer as its third word; nullopt when there is none.
std::optional<int64_t> ParseWimImageCount(std::string_view infoOutput);

}  // namespace brevault
