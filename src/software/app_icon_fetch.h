// Finding and downloading the icon of a package's home page.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "software/app_icon_format.h"

namespace brevault {

struct DownloadedIcon {
  IconFormat format = IconFormat::kPng;
  std::string bytes;
};

// The first 1 MiB of the home page's HTML.
Result<std::string> fetchIconPageHtml(const std::string& siteUrl);

struct IconCandidateUrls {
  std::vector<std::string> urls;
  // False when the home page got no answer at all (ErrIconNoAnswer): its candidates are unknown.
  bool pageAnswered = true;
};

// The page's candidates (ranked, resolved against the site address), then "/favicon.ico" and
// "/apple-touch-icon.png" on the site's origin; no empty entries and no duplicates.
IconCandidateUrls collectIconCandidateUrls(const std::string& siteUrl);

// One candidate, fetched and recognised as a small image.
Result<DownloadedIcon> downloadAndValidateAppIcon(const std::string& url);

}  // namespace brevault
