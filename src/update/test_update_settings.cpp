#include "update/test_update_settings.h"

#ifdef BREVAULT_TEST_HOOKS

#include "update/release_feed.h"

namespace brevault {

Result<UpdateSettings> ApplyTestUpdateOverrides(UpdateSettings built,
                                                const TestUpdateOverrides& overrides) {
  if (overrides.empty()) return built;
  // Only a feed the test serves itself: the hook never widens what a build may fetch.
  if (!IsLoopbackHttpAddress(overrides.feedUrl)) {
    return Fail("test update feed must be an http://127.0.0.1:<port>/ address");
  }
  built.feedUrl = overrides.feedUrl;
  built.allowPlainHttpOnLoopback = true;
  if (!overrides.version.empty()) built.version = overrides.version;
  if (!overrides.channel.empty()) built.channel = overrides.channel;
  if (!overrides.publicKey.empty()) built.publicKeyText = overrides.publicKey;
  return built;
}

}  // namespace brevault

#endif
