// Sizes for people: binary units, whole numbers.
#pragma once

#include <cstdint>
#include <string>

namespace brevault::usb {

// "1023 B", "2 KB", "512 MB", "1 GB", "1 TB": below 1 KiB the byte count, else the value in the
// largest binary unit that keeps it at 1 or more (up to TB), rounded to a whole number with an
// exact half going to the even neighbour.
std::string FormatSize(int64_t bytes);

}  // namespace brevault::usb
