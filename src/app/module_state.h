// Small value types that live in App fields but belong to later modules.
#pragma once

#include <string>

namespace brevault {

// Summary of the prepared Windows image.
struct IsoInfo {
  std::string os;
  std::string version;
  std::string build;
  std::string architecture;
};

}  // namespace brevault
