// DISM's progress bar ("[==========  50.0% ==========]"), read by the image module and the
// deployment engine alike. Pure text functions.
#pragma once

#include <optional>
#include <string_view>

namespace brevault {

// The whole-number part of the first "<digits>.<digit>%" in `line` ("[===  50.0% ===]" gives 50);
// nullopt when the line has none or its number cannot be read.
std::optional<int> ParseDismProgressPercent(std::string_view line);

// True when `line` holds a "<digits>.<digit>%" at all (such lines are progress, never logged).
bool IsDismProgressLine(std::string_view line);

}  // namespace brevault
