// Home pages scanned for icons: the start-tag scanner and the icon ranking end on any page, report
// only tags that are in the page, and keep their bounds.
#include "fuzz_support.h"
#include "software/app_icon_candidates.h"
#include "software/html_start_tags.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view html = fuzz::AsText(data, size);
  const char* begin = html.data();
  const char* end = html.data() + html.size();
  ForEachStartTag(html, [&](std::string_view name, std::string_view tag) {
    fuzz::Require(tag.data() >= begin && tag.data() + tag.size() <= end && tag.starts_with('<'),
                  "a start tag is a part of the page", tag);
    fuzz::Require(!name.empty(), "a start tag has a name", tag);
    return true;
  });
  std::vector<appIconCandidate> candidates = extractIconCandidates(html);
  fuzz::Require(candidates.size() <= 32, "at most 32 candidates");
  for (size_t i = 0; i < candidates.size(); ++i) {
    fuzz::Require(candidates[i].dimension >= 0, "a dimension is not negative");
    fuzz::Require(i == 0 || candidates[i - 1].rank <= candidates[i].rank,
                  "candidates come best first");
  }
  (void)parseIconDimension(html);
  return 0;
}
