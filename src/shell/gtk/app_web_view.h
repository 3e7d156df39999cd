// The web view that shows the front end. It stays on the front end's own origin: it never opens
// other sites, local files or new windows.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace brevault::gtk {

// A new (floating) web view painted in the window colour, not yet loading anything.
WebKitWebView* NewAppWebView(const std::string& appUrl, const GdkRGBA& background);

// Whether a navigation to `uri` stays inside the app served from `appUrl`.
bool StaysInApp(const std::string& appUrl, const char* uri);

}  // namespace brevault::gtk
