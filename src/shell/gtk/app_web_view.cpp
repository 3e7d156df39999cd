/*
 * Keeps the app's web view on its own origin: NewAppWebView stores a heap copy of the app URL on
 * the view and hands that same pointer to the decide-policy handler. OnDecidePolicy lets responses
 * through, allows navigations that StaysInApp accepts and ignores every other decision. StaysInApp
 * compares scheme and host without regard to case and the port exactly.
 */
#include "shell/gtk/app_web_view.h"

namespace brevault::gtk {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;
};

bool ParseOrigin(const char* uri, Origin& origin) {
  gchar* scheme = nullptr;
  gchar* host = nullptr;
  gint port = -1;
  const bool parsed =
      g_uri_split_network(uri, G_URI_FLAGS_NONE, &scheme, &host, &port, nullptr) != FALSE;
  if (parsed) {
    origin.scheme = scheme != nullptr ? scheme : "";
    origin.host = host != nullptr ? host : "";
    origin.port = port;
  }
  // g_free accepts null, so both strings are freed whether or not the split succeeded.
  g_free(scheme);
  g_free(host);
  return parsed;
}

bool SameOrigin(const Origin& a, const Origin& b) {
  return g_ascii_strcasecmp(a.scheme.c_str(), b.scheme.c_str()) == 0 &&
         g_ascii_strcasecmp(a.host.c_str(), b.host.c_str()) == 0 && a.port == b.port;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  // FALSE leaves a response decision to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (StaysInApp(*static_cast<const std::string*>(data), uri)) return FALSE;
  }
  // Other sites, dropped or linked local files and new windows: the app window shows none.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void DeleteString(gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

bool StaysInApp(const std::string& appUrl, const char* uri) {
  if (uri == nullptr) return false;
  // Documents the page makes itself (empty frames, generated downloads) stay inside.
  const char* scheme = g_uri_peek_scheme(uri);  // lower case, interned
  if (scheme != nullptr && (g_str_equal(scheme, "about") || g_str_equal(scheme, "blob") ||
                            g_str_equal(scheme, "data"))) {
    return true;
  }
  Origin app;
  Origin target;
  // An app URL that fails to parse keeps out every navigation except the about, blob and data ones
  // above.
  return ParseOrigin(appUrl.c_str(), app) && ParseOrigin(uri, target) && SameOrigin(app, target);
}

WebKitWebView* NewAppWebView(const std::string& appUrl, const GdkRGBA& background) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_web_view_set_background_color(view, &background);
  auto* url = new std::string(appUrl);
  // The view owns the copy and deletes it when finalized; the decide-policy handler only borrows
  // the same pointer.
  g_object_set_data_full(G_OBJECT(view), "brevault-app-url", url, DeleteString);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), url);
  return view;
}

}  // namespace brevault::gtk
