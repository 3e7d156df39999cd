/*
 * Reads the proxy list and bypass list strings of the Windows settings. Each is split into
 * entries; the proxy list picks one proxy URL for the request's scheme, and the bypass list is
 * matched against the host, with wildcard entries going through matchSimpleWildcard.
 */
#include "proxy/proxy_lists.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"

namespace brevault {

namespace {

// Every separator ends a piece, so "a;;b" gives "a", "" and "b", and empty text gives one empty
// piece; callers skip empty pieces.
std::vector<std::string_view> SplitAny(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string WithDefaultScheme(std::string_view value, std::string_view scheme) {
  if (value.find("://") != std::string_view::npos) return std::string(value);
  return std::string(scheme) + "://" + std::string(value);
}

// The entry without scheme, path and port.
std::string_view ReduceBypassEntry(std::string_view entry) {
  if (size_t scheme = entry.find("://"); scheme != std::string_view::npos) {
    entry = entry.substr(scheme + 3);
  }
  if (size_t slash = entry.find('/'); slash != std::string_view::npos) {
    entry = entry.substr(0, slash);
  }
  if (!entry.starts_with("[") && std::count(entry.begin(), entry.end(), ':') == 1) {
    entry = entry.substr(0, entry.find(':'));
  }
  return entry;
}

}  // namespace

Result<std::optional<Url>> parseWindowsProxyList(std::string_view list, std::string_view scheme) {
  std::string wanted = ToLowerAscii(scheme);
  std::optional<std::string> schemeProxy, generalProxy, socksProxy;
  for (std::string_view raw : SplitAny(list, "; \t\r\n")) {
    std::string_view entry = TrimSpace(raw);
    if (entry.empty()) continue;
    if (EqualsIgnoreCase(entry, "DIRECT")) {
      // DIRECT ends the list only before any proxy entry has been seen; after one it is ignored.
      if (!schemeProxy && !generalProxy && !socksProxy) return std::optional<Url>();
      continue;
    }
    if (size_t equals = entry.find('='); equals != std::string_view::npos) {
      std::string key = ToLowerAscii(TrimSpace(entry.substr(0, equals)));
      std::string_view value = TrimSpace(entry.substr(equals + 1));
      if (value.empty()) continue;
      if (key == wanted) {
        // The first entry for a key wins: with "https=a:1;https=b:2" and scheme https, a:1 is
        // kept.
        if (!schemeProxy) schemeProxy = std::string(value);
      } else if (key == "socks" || key == "socks5") {
        if (!socksProxy) socksProxy = std::string(value);
      }
      continue;
    }
    if (!generalProxy) generalProxy = std::string(entry);
  }
  std::string chosen;
  if (schemeProxy || generalProxy) {
    chosen = WithDefaultScheme(schemeProxy ? *schemeProxy : *generalProxy, "http");
  } else if (socksProxy) {
    chosen = WithDefaultScheme(*socksProxy, "socks5");
  } else {
    return std::optional<Url>();
  }
  Result<Url> proxy = ParseUrl(chosen);
  if (!proxy) return Fail(proxy.error());
  // A URL that parses but names no host is taken as direct.
  if (proxy->host.empty()) return std::optional<Url>();
  return std::optional<Url>(*proxy);
}

bool matchesWindowsProxyBypass(std::string_view list, std::string_view host) {
  std::string name = ToLowerAscii(TrimSpace(host));
  if (name.empty() || TrimSpace(list).empty()) return false;
  for (std::string_view raw : SplitAny(list, " ,;\t\r\n")) {
    std::string entry = ToLowerAscii(TrimSpace(raw));
    if (entry.empty()) continue;
    if (entry == "<local>") {
      // "<local>" covers single-label names such as "intranet" only.
      if (name.find('.') == std::string::npos) return true;
      continue;
    }
    std::string_view reduced = ReduceBypassEntry(entry);
    if (reduced.starts_with(".")) {
      if (name == reduced.substr(1) || name.ends_with(reduced)) return true;
    } else if (reduced.find('*') != std::string_view::npos) {
      if (matchSimpleWildcard(reduced, name)) return true;
    } else if (name == reduced) {
      return true;
    }
  }
  return false;
}

bool matchSimpleWildcard(std::string_view pattern, std::string_view text) {
  std::vector<std::string_view> pieces = SplitAny(pattern, "*");
  if (pieces.size() == 1) return text == pattern;
  std::string_view first = pieces.front();
  std::string_view last = pieces.back();
  // The two ends must fit without overlapping: "ab*ba" against "aba" fails here.
  if (text.size() < first.size() + last.size()) return false;
  if (!text.starts_with(first) || !text.ends_with(last)) return false;
  size_t position = first.size();
  size_t end = text.size() - last.size();
  // Middle pieces are found left to right, each after the previous one: "a*b*c" against "axbyc"
  // finds "b" inside "xby".
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    std::string_view middle = text.substr(position, end - position);
    size_t found = middle.find(pieces[i]);
    if (found == std::string_view::npos) return false;
    position += found + pieces[i].size();
  }
  return true;
}

}  // namespace brevault
