/*
 * Finds DISM progress percentages in text lines. One scanner locates the first
 * "<digits>.<digit>%", and both the parser and the line test use it, so the two always agree on
 * which lines count as progress.
 */
#include "common/dism_progress.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace brevault {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The "<digits>.<digit>" before the first '%' that completes the pattern, leftmost first.
std::optional<std::string_view> FindPercentNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    if (!IsDigit(line[i])) {
      ++i;
      continue;
    }
    size_t runStart = i;
    while (i < line.size() && IsDigit(line[i])) ++i;
    // Each digit run is tested once and the scan resumes after it. "12.50%" never matches because
    // "12" is followed by ".50" and "50" by "%". The returned text leaves out the '%', so "[=
    // 50.0% =]" yields "50.0".
    if (i + 2 < line.size() && line[i] == '.' && IsDigit(line[i + 1]) && line[i + 2] == '%') {
      return line.substr(runStart, i + 2 - runStart);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseDismProgressPercent(std::string_view line) {
  std::optional<std::string_view> number = FindPercentNumber(line);
  if (!number) return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(number->data(), number->data() + number->size(), value);
  // Far beyond any percentage: unreadable as one.
  if (error != std::errc() || !std::isfinite(value) || value > 1e9) return std::nullopt;
  // The value holds only digits and a dot, so it is never negative; the cast drops the fraction,
  // so "99.9" gives 99.
  return static_cast<int>(value);
}

bool IsDismProgressLine(std::string_view line) { return FindPercentNumber(line).has_value(); }

}  // namespace brevault
