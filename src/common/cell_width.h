// Widths of text on a terminal grid: a wide East Asian character takes two cells, every other
// code point one. Used to read tables that programs pad by screen cells, not bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace brevault {

// 2 for East Asian wide and full-width code points, else 1.
int CodePointCellWidth(char32_t codePoint);

// Cells taken by UTF-8 text; a byte that does not start a valid sequence counts as one cell.
size_t CellWidth(std::string_view text);

// The byte offset where cell `cell` begins: the first code point that starts at or after that
// cell. A wide character straddling the cell stays on the left. `text.size()` when the text is
// narrower.
size_t ByteOffsetOfCell(std::string_view text, size_t cell);

}  // namespace brevault
