#include "usb/size_format.h"

#include <cstdio>

namespace brevault::usb {

namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = kKiB * 1024;
constexpr int64_t kGiB = kMiB * 1024;
constexpr int64_t kTiB = kGiB * 1024;

// printf's "%.0f" rounds an exact half to the even neighbour (1.5 and 2.5 both give 2).
std::string Whole(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f %s", value, unit);
  return text;
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  if (bytes < kKiB) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  if (bytes < kMiB) return Whole(value / kKiB, "KB");
  if (bytes < kGiB) return Whole(value / kMiB, "MB");
  if (bytes >= kTiB) return Whole(value / kTiB, "TB");
  return Whole(value / kGiB, "GB");
}

}  // namespace brevault::usb
