// Diagnostics that must not fail an operation (a flush after a completed rename, a clean-up):
// one line on standard error, prefixed with the local date and time.
#pragma once

#include <string_view>

namespace brevault {

void LogLine(std::string_view message);

}  // namespace brevault
