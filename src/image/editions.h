// The edition catalogue of the workspace's install image: the list of editions, the summary shown
// to the user, the choice of one edition (exported as the new single-edition install.wim, with
// the full image kept as install_full.wim) and whether a choice was made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"
#include "image/iso_info.h"

namespace brevault {

struct App;

// One edition: {"index", "name", "displayName"}.
struct WimImageInfo {
  int64_t index = 0;
  std::string name;
  std::string displayName;  // NAME when the image has no DISPLAYNAME
};
void to_json(Json& json, const WimImageInfo& image);

// {"editionSelected", "displayName"}.
struct EditionSelectionStatus {
  bool editionSelected = false;
  std::string displayName;
};
void to_json(Json& json, const EditionSelectionStatus& status);

// {"OS", "Version", "Build", "Architecture"}.
void to_json(Json& json, const IsoInfo& info);

// The summary of sources/install.wim's first image; "Unknown" values when it cannot be read.
// Cached once the operating system is known.
IsoInfo GetIsoInfo(App& app);
// Every edition of install_full.wim, or of install.wim before the first selection.
Result<std::vector<WimImageInfo>> GetWimImages(App& app);
// Exports edition `index` of the full image as the new install.wim.
Status SelectWimImage(App& app, int64_t index);
int64_t GetSelectedWimIndex(App& app);
EditionSelectionStatus GetEditionSelectionStatus(App& app);
// An edition export is running here or in another process of this data root (install.wim is
// missing meanwhile).
bool editionSelectionRunning(App& app);

// Forgets the cached summary (a new extraction, a deletion or a selection changes the image).
void ForgetIsoInfo(App& app);

// Forgets the cached summary once more when it goes out of scope: a step that changes the image
// leaves no summary read while it ran, whatever its outcome.
class ForgetIsoInfoAtEnd {
 public:
  explicit ForgetIsoInfoAtEnd(App& app) : app_(app) {}
  ~ForgetIsoInfoAtEnd() { ForgetIsoInfo(app_); }
  ForgetIsoInfoAtEnd(const ForgetIsoInfoAtEnd&) = delete;
  ForgetIsoInfoAtEnd& operator=(const ForgetIsoInfoAtEnd&) = delete;

 private:
  App& app_;
};

// The selected index back to 0 (the workspace was deleted).
void ResetSelectedWimIndex(App& app);

// The percentage in one progress line of wimlib-imagex ("Archiving file data: 3 MiB of 28 MiB
// (10%) done" gives 10): one to three digits between "(" and "%)"; nullopt when there is none.
// SelectWimImage sends it as "wim-image:progress" {"index", "percent"} each time it grows.
std::optional<int> ParseWimlibPercent(std::string_view line);

}  // namespace brevault
