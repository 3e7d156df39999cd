/*
 * Checks that FormatRfc3339Nano prints local time with the zone offset, or Z for UTC. It drops
 * trailing zeros from the nanosecond fraction and omits the fraction when it is zero.
 * FormatLocalDateTime prints seconds with no fraction. Each test pins the zone with a POSIX TZ
 * string.
 */
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/time_zone.h"

#include "common/time_format.h"

namespace brevault {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// 2026-12-16T10:11:44Z
constexpr seconds kInstant{1797415904};

using testing::ScopedTimeZone;

// Adds the fraction to whole seconds; a negative fraction gives an instant before the whole
// second.
system_clock::time_point At(seconds whole, nanoseconds fraction = nanoseconds(0)) {
  return system_clock::time_point(whole) + fraction;
}

// 120000 ns prints as ".00012": leading zeros of the nine-digit fraction are kept and trailing
// ones cut.
TEST(CommonTimeFormat, Rfc3339NanoInUtc) {
  ScopedTimeZone zone("UTC0");
  struct Case {
    nanoseconds fraction;
    std::string_view text;
  };
  const Case cases[] = {
      {nanoseconds(0), "2026-12-16T10:11:44Z"},
      {nanoseconds(500000000), "2026-12-16T10:11:44.5Z"},
      {nanoseconds(123456789), "2026-12-16T10:11:44.123456789Z"},
      {nanoseconds(1), "2026-12-16T10:11:44.000000001Z"},
      {nanoseconds(120000), "2026-12-16T10:11:44.00012Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatRfc3339Nano(At(kInstant, c.fraction)), c.text);
}

// In POSIX TZ strings the offset is west-positive, so "CET-1" prints +01:00 and "<-0330>3:30"
// prints -03:30.
TEST(CommonTimeFormat, Rfc3339NanoUsesTheLocalOffset) {
  {
    ScopedTimeZone zone("CET-1");
    EXPECT_EQ(FormatRfc3339Nano(At(kInstant, nanoseconds(500000000))),
              "2026-12-16T11:11:44.5+01:00");
  }
  {
    ScopedTimeZone zone("<-0330>3:30");
    EXPECT_EQ(FormatRfc3339Nano(At(kInstant)), "2026-12-16T06:41:44-03:30");
  }
}

TEST(CommonTimeFormat, Rfc3339NanoBeforeTheEpoch) {
  ScopedTimeZone zone("UTC0");
  // Half a second before the epoch prints the previous second with ".5", so whole seconds are
  // floored, not truncated toward zero.
  EXPECT_EQ(FormatRfc3339Nano(At(seconds(0), nanoseconds(-500000000))), "1969-12-31T23:59:59.5Z");
}

TEST(CommonTimeFormat, LocalDateTime) {
  ScopedTimeZone zone("CET-1");
  // 999999999 ns does not round the seconds up.
  EXPECT_EQ(FormatLocalDateTime(At(kInstant, nanoseconds(999999999))), "2026/12/16 11:11:44");
}

}  // namespace
}  // namespace brevault
