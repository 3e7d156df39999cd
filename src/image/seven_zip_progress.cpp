// 7-Zip's progress tokens, apart from the extraction so the reader links without it.
#include "common/text.h"
#include "image/iso_extract.h"

namespace brevault {

namespace {

// The white space of `\s`: tab, line feed, form feed, carriage return and space.
bool IsPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int> ParseSevenZipPercent(std::string_view token) {
  size_t at = 0;
  while (at < token.size() && IsPatternSpace(token[at])) ++at;
  size_t digitsStart = at;
  while (at < token.size() && at - digitsStart < 3 && IsDigit(token[at])) ++at;
  size_t digitsEnd = at;
  if (digitsEnd == digitsStart) return std::nullopt;
  while (at < token.size() && IsPatternSpace(token[at])) ++at;
  if (at >= token.size() || token[at] != '%') return std::nullopt;
  int value = 0;
  for (size_t i = digitsStart; i < digitsEnd; ++i) value = value * 10 + (token[i] - '0');
  return value;
}

}  // namespace brevault
