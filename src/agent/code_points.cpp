/*
 * Counts and cuts UTF-8 text by stepping with ICU's U8_NEXT, which moves at least one byte per
 * step, so malformed bytes count once and never stall the loops.
 */
#include "agent/code_points.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace brevault {

namespace {

// Byte offset after the code point that starts at `offset`.
size_t NextCodePoint(std::string_view text, size_t offset) {
  int32_t index = static_cast<int32_t>(offset);
  int32_t length = static_cast<int32_t>(text.size());
  UChar32 ignored = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, length, ignored);
  (void)ignored;
  return static_cast<size_t>(index);
}

}  // namespace

size_t CountCodePoints(std::string_view text) {
  size_t count = 0;
  for (size_t offset = 0; offset < text.size(); offset = NextCodePoint(text, offset)) ++count;
  return count;
}

std::string_view FirstCodePoints(std::string_view text, size_t count) {
  size_t offset = 0;
  // Stops at the end of the text, so a count past the length returns all of it, and a cut never
  // splits a valid multi-byte character.
  for (size_t taken = 0; taken < count && offset < text.size(); ++taken) {
    offset = NextCodePoint(text, offset);
  }
  return text.substr(0, offset);
}

}  // namespace brevault
