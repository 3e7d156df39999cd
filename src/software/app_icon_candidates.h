// Icon references found in a home page, ranked best first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevault {

struct appIconCandidate {
  std::string href;   // as written in the page
  int dimension = 0;  // largest declared width, 0 when none
  int rank = 0;       // 0 best
};

// The largest width of a "sizes" value ("16x16 32x32" gives 32, "any" gives 0).
int parseIconDimension(std::string_view sizes);

// Touch icons first (largest first), then tile images, then ordinary icons (largest first);
// equal ones keep page order. One linear pass over at most the first MiB of the page, at most 32
// candidates from at most 256 link and meta tags: any page costs bounded time and no deep stack.
std::vector<appIconCandidate> extractIconCandidates(std::string_view html);

}  // namespace brevault
