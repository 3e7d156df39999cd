/*
 * Measures UTF-8 text in terminal cells. DecodeAt reads one code point, or a single byte when the
 * sequence is malformed or truncated, so decoding never fails. CodePointCellWidth looks a code
 * point up by binary search in a table of wide ranges. CellWidth adds up widths, and
 * ByteOffsetOfCell walks forward until it reaches a cell count.
 */
#include "common/cell_width.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brevault {

namespace {

// East Asian Width W and F ranges (Unicode 15), merged where adjacent.
constexpr std::pair<char32_t, char32_t> kWideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// Decodes one code point at `pos`; returns its length in bytes (1 for an invalid byte, which
// then stands for itself).
size_t DecodeAt(std::string_view text, size_t pos, char32_t& codePoint) {
  auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4.
  // A continuation byte, or anything from 0xF8 up, gives 0.
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  // A sequence cut off by the end of the text also falls back to its lead byte alone, one cell
  // wide.
  if (length == 0 || pos + length > text.size()) {
    codePoint = lead;
    return 1;
  }
  // The mask keeps the lead's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. So C3 A9
  // decodes to (0x03 << 6) | 0x29 = 0xE9.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[pos + i]);
    // On a bad continuation only the lead byte is consumed, and the next byte is decoded on its
    // own.
    if ((next & 0xC0) != 0x80) {
      codePoint = lead;
      return 1;
    }
    value = (value << 6) | (next & 0x3F);
  }
  codePoint = value;
  return length;
}

}  // namespace

int CodePointCellWidth(char32_t codePoint) {
  // Needs the table sorted by start with no overlaps. The first range starting above the code
  // point is found, and only the range before it can hold it. U+4E2D lands before {0xA000, ...},
  // steps back to {0x4E00, 0x9FFF} and is wide; U+0041 comes before the first range and is narrow.
  auto range = std::upper_bound(
      std::begin(kWideRanges), std::end(kWideRanges), codePoint,
      [](char32_t value, const std::pair<char32_t, char32_t>& r) { return value < r.first; });
  if (range == std::begin(kWideRanges)) return 1;
  --range;
  return codePoint <= range->second ? 2 : 1;
}

size_t CellWidth(std::string_view text) {
  size_t cells = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t codePoint = 0;
    pos += DecodeAt(text, pos, codePoint);
    cells += static_cast<size_t>(CodePointCellWidth(codePoint));
  }
  return cells;
}

size_t ByteOffsetOfCell(std::string_view text, size_t cell) {
  size_t cells = 0;
  size_t pos = 0;
  // Stops once at least `cell` cells are passed, so a wide character that reaches past the cell
  // stays on the left. In "ab中d" with cell 3, the result is byte 5, just after 中.
  while (pos < text.size() && cells < cell) {
    char32_t codePoint = 0;
    pos += DecodeAt(text, pos, codePoint);
    cells += static_cast<size_t>(CodePointCellWidth(codePoint));
  }
  return pos;
}

}  // namespace brevault
