/*
 * Fills UpdateSettings with the feed, channel, public key and changelog values fixed by macros at
 * build time.
 */
#include "update/update_settings.h"

namespace brevault {

UpdateSettings BuiltInUpdateSettings() {
  UpdateSettings settings;
  settings.feedUrl = BREVAULT_UPDATE_FEED_URL;
  settings.channel = BREVAULT_UPDATE_CHANNEL;
  settings.publicKeyText = BREVAULT_UPDATE_PUBLIC_KEY;
  settings.changelogUrl = BREVAULT_UPDATE_CHANGELOG_URL;
  return settings;
}

}  // namespace brevault
