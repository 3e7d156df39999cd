// The build settings of self-update: version, release feed, channel and signing key. A build
// made without them is a development build ("dev").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

inline constexpr std::string_view kDevelopmentVersion = "dev";

struct UpdateSettings {
  std::string version{kDevelopmentVersion};
  std::string feedUrl{};
  std::string channel = "stable";
  std::string publicKeyText{};
  bool allowPlainHttpOnLoopback = false;  // tests only: a feed served by the test itself
  std::string changelogUrl{};             // the product's changelog page, opened from Settings
};

// The settings this program was built with (CMake cache variables).
UpdateSettings BuiltInUpdateSettings();

// The signing key's bytes: surrounding white space stripped; empty means none; otherwise padded
// Base64, then unpadded Base64, then hexadecimal, the first that gives exactly 32 bytes.
Result<std::optional<std::string>> configuredUpdaterPublicKey(std::string_view text);

}  // namespace brevault
