// The release feed: one JSON document at an address ending in "/latest.json".
//
//   {
//     "version": "1.3.0",                      semantic version of the release
//     "name": "Brevault 1.3.0",
//     "notes": "What changed.",
//     "pub_date": "2026-12-01T10:00:00Z",      RFC 3339, optional
//     "channel": "stable",                     must match the channel the build follows
//     "platforms": {
//       "linux-x86_64": {
//         "url": "https://.../brevault",       the new executable
//         "size": 12345678,                    its size in bytes
//         "signature": "<Base64>",             Ed25519 over the executable's bytes; read only
//                                              by builds that predate "release_signature"
//         "release_signature": "<Base64>"      Ed25519 over the release statement (below)
//       }
//     }
//   }
//
// Keys match without regard to case; unknown keys are ignored. A signature over the bytes alone
// would let whoever serves the feed offer an older signed build under a newer version, or one
// built for another channel; the release statement binds them together.
#pragma once

#include <string>
#include <string_view>

#include "common/crypto.h"
#include "common/error.h"
#include "update/updater.h"

namespace brevault {

// The platforms key of this build ("linux-x86_64", "linux-aarch64").
std::string_view ReleasePlatformKey();

struct FeedRelease {
  ReleaseInfo info;
  std::string channel;  // the build's own, which the feed was read for
  std::string artifactUrl;
  std::string releaseSignature;  // 64 raw bytes
};

// What a release's "release_signature" signs, lines ending in "\n":
//   brevault-release v1
//   <channel>
//   <version, as the feed gives it>
//   <platforms key>
//   <SHA-256 of the executable, lower-case hex>
std::string ReleaseStatement(std::string_view channel, std::string_view version,
                             std::string_view platform, const Sha256Digest& artifactDigest);

Result<FeedRelease> ParseReleaseFeed(std::string_view text, const ReleaseProvider& provider);

// "http://127.0.0.1:<port>/...": an address served on this machine's loopback interface.
bool IsLoopbackHttpAddress(std::string_view url);

// An address the updater may fetch: https, or for tests plain http on 127.0.0.1.
Status CheckUpdateAddress(const std::string& url, bool allowPlainHttpOnLoopback);

}  // namespace brevault
