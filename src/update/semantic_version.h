// Release versions as semantic versions: MAJOR.MINOR.PATCH with an optional leading "v", an
// optional pre-release ("-beta.2") and optional build metadata ("+abc", ignored when comparing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers
};

Result<SemanticVersion> ParseSemanticVersion(std::string_view text);

// Negative, zero or positive as `a` is older than, as new as, or newer than `b`. A pre-release is
// older than its release; numeric identifiers compare as numbers and before alphanumeric ones.
int CompareVersions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace brevault
