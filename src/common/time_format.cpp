/*
 * Converts instants to and from RFC 3339 text and formats local time stamps. ToLocal splits an
 * instant into whole seconds, broken-down local fields from localtime_r and a UTC offset derived
 * from those fields. Rfc3339Time keeps the UTC second, the fraction and the written offset apart:
 * Format adds the offset back before splitting into date and clock, and Parse subtracts it.
 * FormatRfc3339Nano takes the instant from FromUtc and the offset from ToLocal.
 */
#include "common/time_format.h"

#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace brevault {

namespace {

struct LocalTime {
  struct tm fields {};
  int64_t nanoseconds = 0;    // 0 to 999999999
  int32_t offsetSeconds = 0;  // how far the local clock is ahead of UTC
};

// The distance between the local wall clock and UTC at `utcSeconds`, from the fields alone: the
// same value as glibc's tm_gmtoff, which not every C library has.
int32_t OffsetOf(const struct tm& fields, time_t utcSeconds) {
  using namespace std::chrono;
  // The local fields are read as if they were UTC; subtracting the real UTC second leaves the
  // offset, so a clock one hour ahead gives 3600.
  sys_days date = year{fields.tm_year + 1900} / month{static_cast<unsigned>(fields.tm_mon + 1)} /
                  day{static_cast<unsigned>(fields.tm_mday)};
  sys_seconds wall = date + hours{fields.tm_hour} + minutes{fields.tm_min} + seconds{fields.tm_sec};
  return static_cast<int32_t>(wall.time_since_epoch().count() - static_cast<int64_t>(utcSeconds));
}

LocalTime ToLocal(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Floor keeps the fraction positive for instants before 1970.
  auto whole = floor<seconds>(time);
  LocalTime local;
  local.nanoseconds = duration_cast<nanoseconds>(time - whole).count();
  time_t seconds = static_cast<time_t>(whole.time_since_epoch().count());
  localtime_r(&seconds, &local.fields);
  local.offsetSeconds = OffsetOf(local.fields, seconds);
  return local;
}

using namespace std::chrono;

// The digits of text[pos, pos + count) as a number; nullopt unless all are digits.
std::optional<int> Digits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string FormatFraction(int32_t nanoseconds) {
  if (nanoseconds == 0) return "";
  // Nine digits with leading zeros, then trailing zeros dropped: 500000000 gives ".5", 1500 gives
  // ".0000015". Zero returned earlier, so the loop stops at a nonzero digit.
  std::string digits = fmt::format("{:09d}", nanoseconds);
  while (digits.back() == '0') digits.pop_back();
  return "." + digits;
}

std::string FormatOffset(int32_t offsetSeconds) {
  if (offsetSeconds == 0) return "Z";
  char sign = offsetSeconds < 0 ? '-' : '+';
  // Seconds below a whole minute are dropped: -19800 gives 330 minutes, written "-05:30".
  int minutes = std::abs(offsetSeconds) / 60;
  return fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
}

// "Z", or "+hh:mm" / "-hh:mm" at the end of the text.
std::optional<int32_t> ParseOffset(std::string_view zone) {
  if (zone == "Z") return 0;
  // Only "+hh:mm" and "-hh:mm" of exactly six characters pass; "+0100" is refused.
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
    return std::nullopt;
  }
  auto hours = Digits(zone, 1, 2);
  auto minutes = Digits(zone, 4, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  int32_t offset = (*hours * 60 + *minutes) * 60;
  return zone[0] == '-' ? -offset : offset;
}

// The fraction after the seconds: "" or "." and digits (beyond nine they are cut off).
std::optional<int32_t> ParseFraction(std::string_view fraction) {
  if (fraction.empty()) return 0;
  if (fraction.size() < 2 || fraction[0] != '.') return std::nullopt;
  int32_t nanoseconds = 0;
  for (size_t i = 1; i < fraction.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(fraction[i]))) return std::nullopt;
    // Digits past the ninth are still checked but not added, so the value stays within one second.
    if (i <= 9) nanoseconds = nanoseconds * 10 + (fraction[i] - '0');
  }
  // Fewer than nine digits are scaled up: ".5" has size 2, so eight multiplications give
  // 500000000.
  for (size_t i = fraction.size(); i <= 9; ++i) nanoseconds *= 10;
  return nanoseconds;
}

}  // namespace

Rfc3339Time Rfc3339Time::Zero() { return Rfc3339Time{sys_days{year{1} / January / 1}, 0, 0}; }

Rfc3339Time Rfc3339Time::FromUtc(system_clock::time_point time) {
  auto whole = floor<std::chrono::seconds>(time);
  auto fraction = duration_cast<std::chrono::nanoseconds>(time - whole);
  return Rfc3339Time{sys_seconds{whole.time_since_epoch()}, static_cast<int32_t>(fraction.count()),
                     0};
}

Rfc3339Time Rfc3339Time::NowUtc() { return FromUtc(system_clock::now()); }

// Only the second and fraction are compared, so the zero instant written in any offset still
// counts as zero.
bool Rfc3339Time::IsZero() const { return seconds == Zero().seconds && nanoseconds == 0; }

std::string Rfc3339Time::Format() const {
  // The stored second is UTC; adding the offset gives the wall clock to print, so 09:11:44Z with
  // 3600 prints 10:11:44+01:00.
  sys_seconds local = seconds + std::chrono::seconds(offsetSeconds);
  sys_days day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss clock{local - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     FormatFraction(nanoseconds), FormatOffset(offsetSeconds));
}

std::optional<Rfc3339Time> Rfc3339Time::Parse(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then the zone.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  // Hour, minute and second ranges are checked here, so a leap second 60 is refused; day validity
  // waits for date.ok() below.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;

  std::string_view rest = text.substr(19);
  // The zone starts at the first "Z", "+" or "-" after the seconds; a valid fraction holds only a
  // dot and digits, so it never contains one.
  size_t zoneStart = rest.find_first_of("Z+-");
  if (zoneStart == std::string_view::npos) return std::nullopt;
  auto fraction = ParseFraction(rest.substr(0, zoneStart));
  auto offset = ParseOffset(rest.substr(zoneStart));
  if (!fraction || !offset) return std::nullopt;

  sys_seconds local = sys_days{date} + hours{*h} + minutes{*mi} + std::chrono::seconds{*s};
  // Subtracting the offset turns the written wall clock into UTC, while the offset is kept for
  // Format.
  return Rfc3339Time{local - std::chrono::seconds{*offset}, *fraction, *offset};
}

std::string FormatRfc3339Nano(std::chrono::system_clock::time_point time) {
  LocalTime local = ToLocal(time);
  Rfc3339Time written = Rfc3339Time::FromUtc(time);
  // Only the offset comes from the local clock; the instant stays UTC, and Format shifts it to
  // local wall time.
  written.offsetSeconds = local.offsetSeconds;
  return written.Format();
}

std::string FormatLocalDateTime(std::chrono::system_clock::time_point time) {
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments below.
  const struct tm& t = ToLocal(time).fields;
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace brevault
