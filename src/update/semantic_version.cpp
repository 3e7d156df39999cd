/*
 * Parses version text into a SemanticVersion and orders two of them. ParseSemanticVersion removes
 * the build metadata after '+' first, then the pre-release after '-', and only then splits the
 * core. Because of that order, a '-' inside build metadata is never read as a pre-release. Build
 * metadata is checked but stored nowhere, so CompareVersions cannot see it.
 */
#include "update/semantic_version.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace brevault {

namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> SplitDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    // Consecutive or trailing dots give an empty part, which ValidIdentifier and ParseNumber both
    // reject; an empty text gives one empty part.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A number without leading zeros ("0" itself is fine).
bool ParseNumber(std::string_view text, uint64_t& value) {
  if (!AllDigits(text) || (text.size() > 1 && text[0] == '0')) return false;
  // from_chars reports a value beyond uint64_t as an error, so an overlong number fails instead of
  // wrapping.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

int CompareIdentifiers(const std::string& a, const std::string& b) {
  bool aNumeric = AllDigits(a), bNumeric = AllDigits(b);
  if (aNumeric && bNumeric) {
    // Leading zeros are refused when parsing, so a longer digit string is the larger number: "9"
    // against "10" gives -1 from the lengths alone.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  if (aNumeric != bNumeric) return aNumeric ? -1 : 1;
  return a.compare(b);
}

}  // namespace

Result<SemanticVersion> ParseSemanticVersion(std::string_view text) {
  auto invalid = [&] { return Fail(fmt::format("invalid version {}", Quote(text))); };
  std::string_view rest = text;
  // "v1.2.3-beta.2+abc" loses its 'v', then gives build "abc", pre-release {"beta","2"} and core
  // 1, 2, 3.
  if (rest.starts_with('v')) rest.remove_prefix(1);
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view part : SplitDots(rest.substr(plus + 1))) {
      if (!ValidIdentifier(part)) return invalid();
    }
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : SplitDots(rest.substr(dash + 1))) {
      // A numeric identifier may not have a leading zero: "01" fails, while "0" and "0a" pass.
      if (!ValidIdentifier(part) || (AllDigits(part) && part.size() > 1 && part[0] == '0')) {
        return invalid();
      }
      version.preRelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> core = SplitDots(rest);
  if (core.size() != 3 || !ParseNumber(core[0], version.major) ||
      !ParseNumber(core[1], version.minor) || !ParseNumber(core[2], version.patch)) {
    return invalid();
  }
  return version;
}

int CompareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without a pre-release ranks above one with it, so "1.0.0-alpha" against "1.0.0"
  // gives -1.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    if (a.preRelease.empty() == b.preRelease.empty()) return 0;
    return a.preRelease.empty() ? 1 : -1;
  }
  size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < common; ++i) {
    int order = CompareIdentifiers(a.preRelease[i], b.preRelease[i]);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  // When all shared identifiers match, the longer list is newer: {"alpha"} is older than
  // {"alpha","1"}.
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

}  // namespace brevault
