#include <gtest/gtest.h>

#include "usb/size_format.h"

namespace brevault::usb {
namespace {

TEST(UsbSizeFormat, UsesBinaryUnitsAndRoundsHalvesToEven) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "2 KB"},  // 1.5 -> 2
      {2560, "2 KB"},  // 2.5 -> 2
      {1048575, "1024 KB"},
      {1048576, "1 MB"},
      {1073741823, "1024 MB"},
      {1073741824, "1 GB"},
      {3758096384, "4 GB"},  // 3.5 -> 4
      {1099511627775, "1024 GB"},
      {1099511627776, "1 TB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace brevault::usb
