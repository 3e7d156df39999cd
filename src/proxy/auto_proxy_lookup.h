// The automatic proxy configuration (a configuration script to fetch and run, or network
// discovery) asked within a time limit: it may take as long as the network lets it, and the
// request that asks must not.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/system_proxy_settings.h"

namespace brevault {

// How long one request waits for the automatic configuration before it goes on without it.
inline constexpr std::chrono::seconds kAutoProxyTimeLimit{10};

// Asks `systemProxyReaders.autoProxyForUrl` on a thread of its own and gives no answer when that
// does not answer within `limit`. One lookup runs at a time: a request that finds one still
// running waits for it within its own limit and then goes on without an answer, so a lookup that
// never returns holds one thread, never one per request.
std::optional<platform::ProxyAnswer> autoProxyWithinLimit(const std::string& url,
                                                          const std::string& autoConfigUrl,
                                                          bool autoDetect,
                                                          std::chrono::milliseconds limit);

}  // namespace brevault
