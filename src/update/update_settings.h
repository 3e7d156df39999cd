// The build settings of self-update: release feed, channel and signing key. The version is the
// program's own. A build made without a feed is a development build: it never checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/program_version.h"

namespace brevault {

struct UpdateSettings {
  std::string version{kProgramVersion};  // only the test hooks give another
  std::string feedUrl{};
  std::string channel = "stable";
  std::string publicKeyText{};
  bool allowPlainHttpOnLoopback = false;  // tests only: a feed served by the test itself
  std::string changelogUrl{};             // the product's changelog page, opened from Settings
};

// The settings this program was built with (CMake cache variables).
UpdateSettings BuiltInUpdateSettings();

// Whether the build can check for updates at all: it names a release feed.
inline bool HasUpdateFeed(const UpdateSettings& settings) { return !settings.feedUrl.empty(); }

// The signing key's bytes: surrounding white space stripped; empty means none; otherwise padded
// Base64, then unpadded Base64, then hexadecimal, the first that gives exactly 32 bytes.
Result<std::optional<std::string>> configuredUpdaterPublicKey(std::string_view text);

}  // namespace brevault
