// The summary of the workspace's Windows image shown to the user (`IsoInfo`).
#pragma once

#include <string>

namespace brevault {

// Any value that cannot be read from the image is "Unknown".
struct IsoInfo {
  std::string os;
  std::string version;
  std::string build;
  std::string architecture;
};

}  // namespace brevault
