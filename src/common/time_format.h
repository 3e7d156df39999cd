// Time texts used in records, logs and fatal lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevault {

// An instant as RFC 3339 writes it: the second (UTC), the fraction, and the zone offset the text
// was written in, so a stored time reads back exactly as it was written.
struct Rfc3339Time {
  std::chrono::sys_seconds seconds{};
  int32_t nanoseconds = 0;
  int32_t offsetSeconds = 0;

  static Rfc3339Time Zero();  // 0001-01-01T00:00:00Z
  static Rfc3339Time FromUtc(std::chrono::system_clock::time_point time);
  static Rfc3339Time NowUtc();
  bool IsZero() const;
  // RFC 3339 in its own offset ("Z" for UTC), trailing zeros of the fraction dropped (and the dot
  // when nothing is left).
  std::string Format() const;
  // RFC 3339 with any offset and a fraction of up to nine digits; nullopt when unreadable.
  static std::optional<Rfc3339Time> Parse(std::string_view text);
};

// RFC 3339 in local time with nanoseconds, trailing zeros of the fraction dropped (and the dot
// when nothing is left), "Z" when the offset is zero: 2026-12-16T10:11:44.5+01:00.
std::string FormatRfc3339Nano(std::chrono::system_clock::time_point time);

// Local "YYYY/MM/DD HH:MM:SS", the prefix of fatal lines.
std::string FormatLocalDateTime(std::chrono::system_clock::time_point time);

}  // namespace brevault
