// The GNOME proxy settings (org.gnome.system.proxy) in the list format of system_proxy_settings.h:
// manual mode gives the proxy list and the ignore-hosts bypass list, automatic mode the
// configuration URL (discovery when it is empty).
#include <gio/gio.h>

#include <string>
#include <string_view>

#include "platform/linux/desktop_proxy.h"

namespace brevault::platform {

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

// g_settings_new aborts the process on a schema that is not installed: look first.
bool SchemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (schema == nullptr) return false;
  g_settings_schema_unref(schema);
  return true;
}

std::string TakeString(gchar* value) {
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

// "protocol=host:port" for one protocol ("http", "https", "socks"), empty when unset.
std::string ProxyEntry(GSettings* settings, const char* protocol) {
  GSettings* child = g_settings_get_child(settings, protocol);
  std::string host = TakeString(g_settings_get_string(child, "host"));
  int port = g_settings_get_int(child, "port");
  g_object_unref(child);
  if (host.empty() || port <= 0) return "";
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return std::string(protocol) + "=" + host + ":" + std::to_string(port);
}

std::string IgnoreHosts(GSettings* settings) {
  gchar** hosts = g_settings_get_strv(settings, "ignore-hosts");
  std::string list;
  for (gchar** host = hosts; host != nullptr && *host != nullptr; ++host) {
    if (!list.empty()) list += ";";
    list += *host;
  }
  g_strfreev(hosts);
  return list;
}

UserProxyConfig ReadSettings(GSettings* settings) {
  UserProxyConfig config;
  std::string mode = TakeString(g_settings_get_string(settings, "mode"));
  if (mode == "manual") {
    for (const char* protocol : {"http", "https", "socks"}) {
      std::string entry = ProxyEntry(settings, protocol);
      if (entry.empty()) continue;
      if (!config.proxy.empty()) config.proxy += ";";
      config.proxy += entry;
    }
    config.proxyBypass = IgnoreHosts(settings);
  } else if (mode == "auto") {
    config.autoConfigUrl = TakeString(g_settings_get_string(settings, "autoconfig-url"));
    config.autoDetect = config.autoConfigUrl.empty();
  }
  return config;
}

}  // namespace

std::optional<UserProxyConfig> ReadGnomeProxyConfig() {
  if (!SchemaInstalled(kProxySchema)) return std::nullopt;
  GSettings* settings = g_settings_new(kProxySchema);
  UserProxyConfig config = ReadSettings(settings);
  g_object_unref(settings);
  return config;
}

}  // namespace brevault::platform
