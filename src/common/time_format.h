// Time texts used in records, logs and fatal lines.
#pragma once

#include <chrono>
#include <string>

namespace brevault {

// RFC 3339 in local time with nanoseconds, trailing zeros of the fraction dropped (and the dot
// when nothing is left), "Z" when the offset is zero: 2026-12-16T10:11:44.5+01:00.
std::string FormatRfc3339Nano(std::chrono::system_clock::time_point time);

// Local "YYYY/MM/DD HH:MM:SS", the prefix of fatal lines.
std::string FormatLocalDateTime(std::chrono::system_clock::time_point time);

}  // namespace brevault
