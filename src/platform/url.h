// Absolute addresses (RFC 3986) taken apart and references resolved against them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevault::platform {

struct UrlParts {
  std::string scheme{};  // lower case
  std::string host{};    // without the brackets of an IPv6 literal
  std::string origin{};  // scheme "://" host with port as written
};

// Unset when `text` is not an absolute address with a scheme (any scheme) and a host.
std::optional<UrlParts> ParseUrlParts(std::string_view text);

// `reference` resolved against the absolute `base` (an absolute reference replaces it); unset
// when either does not parse.
std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference);

}  // namespace brevault::platform
