// The deployment library's share of the service object.
#pragma once

#include <mutex>

namespace brevault {

struct LibraryState {
  std::mutex scriptsMu;    // the script-library lock
  std::mutex peDriversMu;  // the WinPE-driver lock
};

}  // namespace brevault
