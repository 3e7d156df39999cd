/*
 * Parses URLs into scheme, userinfo, host, port, path, query and fragment, resolves relative
 * references and writes URLs back out. ParseUrl peels pieces off in a fixed order (fragment,
 * scheme, query, authority) and hands the authority to ParseHostPort. ResolveReference combines
 * two parsed Urls, normalizing paths through MergePaths and RemoveDotSegments, and String
 * re-escapes loose bytes in path and query. Parse errors carry the whole input text and a reason.
 */
#include "common/url.h"

#include <fmt/format.h>

#include "common/text.h"

namespace brevault {

namespace {

bool IsSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The characters a host name may carry unescaped, besides letters, digits and bytes >= 0x80.
bool IsHostChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:[]<>\"%").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

Error ParseError(std::string_view text, std::string_view reason) {
  return Error(fmt::format("parse {}: {}", Quote(text), reason));
}

// Splits "host[:port]" and checks both halves.
Result<void> ParseHostPort(std::string_view text, std::string_view hostport, Url& url) {
  std::string_view host = hostport;
  std::string_view portPart;
  // A bracketed host keeps its brackets; only text after the "]" can be the port.
  if (!hostport.empty() && hostport.front() == '[') {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return Fail(ParseError(text, "missing ']' in host"));
    host = hostport.substr(0, close + 1);
    portPart = hostport.substr(close + 1);
    if (!portPart.empty() && portPart.front() != ':') {
      return Fail(ParseError(text, fmt::format("invalid port {} after host", Quote(portPart))));
    }
  } else if (size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    portPart = hostport.substr(colon);
  }
  // The leading colon is skipped and only digits pass; an empty port after a colon, as in "host:",
  // is accepted.
  for (char c : portPart.substr(portPart.empty() ? 0 : 1)) {
    if (c < '0' || c > '9') {
      return Fail(ParseError(text, fmt::format("invalid port {} after host", Quote(portPart))));
    }
  }
  for (char c : host) {
    if (!IsHostChar(static_cast<unsigned char>(c))) {
      return Fail(ParseError(
          text, fmt::format("invalid character {} in host name", Quote(std::string(1, c)))));
    }
  }
  url.host = std::string(host);
  url.port = portPart.empty() ? "" : std::string(portPart.substr(1));
  return Ok();
}

// "a/./b/../c" gives "a/c"; a ".." never climbs above the root.
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    // Each pass removes one leading piece: "../" and "./" prefixes are dropped and "/./" collapses
    // to "/".
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./")) {
      path.remove_prefix(2);
    } else if (path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // "/.." drops the last segment already in out; with none, out stays empty, so "/../a" gives
      // "/a".
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // A segment runs from its leading slash to the next one, so "/a/b" moves "/a" and then "/b"
      // into out.
      size_t next = path.find('/', path.front() == '/' ? 1 : 0);
      std::string_view segment = path.substr(0, next);
      out += segment;
      path.remove_prefix(segment.size());
    }
  }
  return out;
}

// A relative path joined to the folder of the base's path.
std::string MergePaths(const Url& base, std::string_view relative) {
  if (base.hasAuthority && base.path.empty()) return "/" + std::string(relative);
  size_t slash = base.path.rfind('/');
  // Otherwise everything up to and including the base's last slash is kept: "/a/b" and "c" give
  // "/a/c".
  if (slash == std::string::npos) return std::string(relative);
  return base.path.substr(0, slash + 1) + std::string(relative);
}

void AppendPercentEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Bytes a page may leave raw in a link but a request line cannot carry (space, quotes, angle
// brackets, backtick, braces, anything past ASCII) as %XX, the way a browser sends them; an
// escape already written ("%20") stays as it is.
std::string EscapeLooseBytes(std::string_view text) {
  static constexpr std::string_view kLoose = " \"<>`{}";
  std::string escaped;
  for (unsigned char c : text) {
    // Bytes from 0x80 up are escaped one by one, so a two-byte UTF-8 character becomes two
    // escapes.
    if (c < 0x80 && kLoose.find(static_cast<char>(c)) == std::string_view::npos) {
      escaped += static_cast<char>(c);
    } else {
      AppendPercentEscape(escaped, c);
    }
  }
  return escaped;
}

}  // namespace

std::string Url::Hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string Url::HostPort() const {
  // A colon in an unbracketed host means the address ended in an empty port ("a:b:"): without
  // it the text would read back as host "a" and port "b".
  bool colonInHost = !host.starts_with('[') && host.find(':') != std::string::npos;
  return port.empty() && !colonInHost ? host : host + ":" + port;
}

std::string Url::Origin() const { return scheme + "://" + HostPort(); }

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += HostPort();
  }
  out += EscapeLooseBytes(path);
  if (!rawQuery.empty()) out += "?" + EscapeLooseBytes(rawQuery);
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

Result<Url> ParseUrl(std::string_view text) {
  // Control bytes and DEL refuse the whole text before anything is split.
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail(ParseError(text, "net/url: invalid control character in URL"));
    }
  }
  Url url;
  std::string_view rest = text;
  // The fragment is cut first, so a "?" or "//" inside it is never read as query or authority.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t schemeEnd = 0;
  while (schemeEnd < rest.size() && IsSchemeChar(rest[schemeEnd], schemeEnd == 0)) ++schemeEnd;
  // A scheme counts only when its characters run straight into a colon; "1x:" has none, since a
  // scheme must start with a letter.
  if (schemeEnd < rest.size() && rest[schemeEnd] == ':') {
    if (schemeEnd == 0) return Fail(ParseError(text, "missing protocol scheme"));
    url.scheme = ToLowerAscii(rest.substr(0, schemeEnd));
    rest = rest.substr(schemeEnd + 1);
  } else if (!rest.empty() && rest.front() == ':') {
    return Fail(ParseError(text, "missing protocol scheme"));
  }
  // The query is cut after the scheme, so it never reaches the authority or path.
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    url.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    url.hasAuthority = true;
    rest = rest.substr(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" splits userinfo from host, so an "@" inside userinfo stays with it.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    if (Status parsed = ParseHostPort(text, authority, url); !parsed) return Fail(parsed.error());
  }
  url.path = std::string(rest);
  return url;
}

Url ResolveReference(const Url& base, const Url& reference) {
  Url target = reference;
  // A reference with its own scheme keeps everything but gets a normalized path.
  if (!reference.scheme.empty()) {
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  if (reference.hasAuthority) {
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.hasAuthority = base.hasAuthority;
  target.userinfo = base.userinfo;
  target.host = base.host;
  target.port = base.port;
  // An empty reference path keeps the base path, and the base query too when the reference has
  // none: "#f" gives the base with a new fragment.
  if (reference.path.empty()) {
    target.path = base.path;
    if (reference.rawQuery.empty()) target.rawQuery = base.rawQuery;
  } else if (reference.path.front() == '/') {
    target.path = RemoveDotSegments(reference.path);
  } else {
    // A relative path is joined to the base folder before dot segments go: base "/a/b" and "../c"
    // give "/c".
    target.path = RemoveDotSegments(MergePaths(base, reference.path));
  }
  return target;
}

std::string QueryEscape(std::string_view text) {
  std::string escaped;
  for (unsigned char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Only letters, digits and "-._~" stay; every other byte, space included, becomes %XX, so "a
    // b" gives "a%20b".
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      escaped += static_cast<char>(c);
    } else {
      AppendPercentEscape(escaped, c);
    }
  }
  return escaped;
}

}  // namespace brevault
