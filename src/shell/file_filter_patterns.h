// Turns a dialog filter's pattern list into globs for the toolkit's file chooser. Kept free of
// the toolkit (and header-only) so it can be tested without a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brevault {

// "*.iso" becomes "*.[iI][sS][oO]": the chooser compares names by case, but "SETUP.ISO" must still
// be offered. Bracket expressions and escapes are kept as written.
inline std::string CaseInsensitiveGlob(std::string_view pattern) {
  std::string glob;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      glob += pattern.substr(i, 2);
      ++i;
    } else if (c == '[') {
      // A "]" right after "[" or "[!" belongs to the set; an unclosed "[" is a plain character,
      // escaped so that it cannot open a set of the letters that follow.
      size_t end = i + 1;
      if (end < pattern.size() && pattern[end] == '!') ++end;
      if (end < pattern.size() && pattern[end] == ']') ++end;
      end = pattern.find(']', end);
      if (end == std::string_view::npos) {
        glob += "\\[";
      } else {
        glob += pattern.substr(i, end - i + 1);
        i = end;
      }
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      const char lower = static_cast<char>(c | 0x20);
      const char upper = static_cast<char>(lower & ~0x20);
      glob += '[';
      glob += lower;
      glob += upper;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

// The globs of a pattern list such as "*.iso;*.img": split at ";", trimmed, empty parts dropped.
inline std::vector<std::string> FilterGlobs(std::string_view patterns) {
  std::vector<std::string> globs;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view part = patterns.substr(start, end - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
    if (!part.empty()) globs.push_back(CaseInsensitiveGlob(part));
    start = end + 1;
  }
  return globs;
}

}  // namespace brevault
