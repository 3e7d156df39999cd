// URLs of the form scheme://[userinfo@]host[:port][/path][?query][#fragment], parsed the way
// proxy settings and service addresses are written.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

struct Url {
  std::string scheme;  // lower case; empty for a reference without one
  std::string userinfo;
  std::string host;  // as written: an IPv6 address keeps its brackets
  std::string port;  // digits, or empty
  std::string path;
  std::string rawQuery;
  std::string fragment;
  bool hasAuthority = false;  // "//" followed the scheme

  // The host without brackets ("::1" for "[::1]").
  std::string Hostname() const;
  // Host and port as written ("[::1]:8080", "example.com").
  std::string HostPort() const;
  // Scheme, "://" and host with port as written ("https://example.com:8443").
  std::string Origin() const;
  // The URL written back out, with what a browser would escape in the path and query (a raw
  // space, quotes, angle brackets, backtick, braces, bytes past ASCII) as %XX.
  std::string String() const;
};

// Errors read `parse "<text>": <reason>`: a control character, a missing scheme before ":", an
// unclosed "[" in the host, a character a host cannot hold, or a port that is not all digits.
Result<Url> ParseUrl(std::string_view text);

// `reference` resolved against the absolute `base` the way a browser resolves a link: a reference
// with a scheme replaces the base, one with "//" keeps only its scheme, and "." and ".." segments
// are removed from the resulting path.
Url ResolveReference(const Url& base, const Url& reference);

// `text` as one query-string value: unreserved characters kept, every other byte as %XX.
std::string QueryEscape(std::string_view text);

}  // namespace brevault
