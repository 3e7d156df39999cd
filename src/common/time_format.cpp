#include "common/time_format.h"

#include <time.h>

#include <cstdint>
#include <cstdlib>

#include <fmt/format.h>

namespace brevault {

namespace {

struct LocalTime {
  struct tm fields {};
  int64_t nanoseconds = 0;  // 0 to 999999999
};

LocalTime ToLocal(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Floor keeps the fraction positive for instants before 1970.
  auto whole = floor<seconds>(time);
  LocalTime local;
  local.nanoseconds = duration_cast<nanoseconds>(time - whole).count();
  time_t seconds = static_cast<time_t>(whole.time_since_epoch().count());
  localtime_r(&seconds, &local.fields);
  return local;
}

std::string FormatFraction(int64_t nanoseconds) {
  if (nanoseconds == 0) return "";
  std::string digits = fmt::format("{:09d}", nanoseconds);
  while (digits.back() == '0') digits.pop_back();
  return "." + digits;
}

std::string FormatOffset(long offsetSeconds) {
  if (offsetSeconds == 0) return "Z";
  char sign = offsetSeconds < 0 ? '-' : '+';
  long minutes = std::labs(offsetSeconds) / 60;
  return fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
}

}  // namespace

std::string FormatRfc3339Nano(std::chrono::system_clock::time_point time) {
  LocalTime local = ToLocal(time);
  const struct tm& t = local.fields;
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}{}{}", t.tm_year + 1900,
                     t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                     FormatFraction(local.nanoseconds), FormatOffset(t.tm_gmtoff));
}

std::string FormatLocalDateTime(std::chrono::system_clock::time_point time) {
  const struct tm& t = ToLocal(time).fields;
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}", t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace brevault
