// The volumes Windows shows under drive letters. Only the Windows build implements this.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault::platform {

struct LetterVolume {
  char letter = 0;                // 'A' to 'Z'
  std::string label;              // UTF-8; empty when the volume has none or it cannot be read
  std::filesystem::path root;     // "D:\"
  bool removable = false;         // the system calls the drive removable
  std::optional<int> diskNumber;  // the disk that holds the whole volume, when the system says
};

// Every letter whose root exists, in letter order. A drive without a medium (an empty card
// reader) is listed without a label; the system is kept from asking the user to insert one.
Result<std::vector<LetterVolume>> ListLetterVolumes();

}  // namespace brevault::platform
