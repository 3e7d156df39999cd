// What a read-back of a flashed stick found: how much it read and which files and partitions
// differ from what the flash would write now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

namespace brevault {

struct VerifyMismatch {
  // On the stick, forward slashes ("BV/install.wim"), or a part of the layout ("partition 1",
  // "partition table").
  std::string path;
  // "missing", "extra" or "different"; for a partition also what differs ("not active",
  // "label \"X\", expected \"Brevault\"").
  std::string kind;
};

struct VerifyResult {
  int64_t filesChecked = 0;  // files read back and compared
  int64_t bytesRead = 0;     // from the stick
  std::vector<VerifyMismatch> mismatches;
};

inline constexpr const char* kMismatchMissing = "missing";
inline constexpr const char* kMismatchExtra = "extra";
inline constexpr const char* kMismatchDifferent = "different";

void to_json(Json& json, const VerifyMismatch& mismatch);
void to_json(Json& json, const VerifyResult& result);

}  // namespace brevault
