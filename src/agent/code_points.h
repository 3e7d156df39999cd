// Counting and cutting UTF-8 text by Unicode code points (an invalid byte counts as one).
#pragma once

#include <cstddef>
#include <string_view>

namespace brevault {

size_t CountCodePoints(std::string_view text);
// The first `count` code points of `text` (all of it when shorter).
std::string_view FirstCodePoints(std::string_view text, size_t count);

}  // namespace brevault
