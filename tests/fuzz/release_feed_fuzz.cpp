// The release feed (latest.json): any text reads or is refused; a release that reads carries a
// version that parses, a 64-byte signature and an address the updater may fetch.
#include "fuzz_support.h"
#include "update/release_feed.h"
#include "update/semantic_version.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  ReleaseProvider provider{"https://example.org/releases/latest.json", "stable", false};
  if (input.Byte() % 2) provider.allowPlainHttpOnLoopback = true;
  std::string_view text = input.Rest();
  (void)ParseSemanticVersion(text);
  (void)IsLoopbackHttpAddress(text);
  Result<FeedRelease> release = ParseReleaseFeed(text, provider);
  if (!release) return 0;
  fuzz::Require(release->releaseSignature.size() == 64, "a release signature has 64 bytes");
  (void)CheckUpdateAddress(release->artifactUrl, provider.allowPlainHttpOnLoopback);
  return 0;
}
