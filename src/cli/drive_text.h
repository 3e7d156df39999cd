// How listed USB drives read in a terminal: enough to tell two sticks of one model apart and to
// match them with lsblk.
#pragma once

#include <string>

#include "common/json.h"

namespace brevault::cli {

// The `usb list` table of ListUsbDrives' records: disk number, name, size, serial, unique id,
// identity and device. Columns are as wide as their widest cell; the device (a virtual stick's
// image path may be long) ends the line.
std::string DrivesText(const Json& drives);

// "29 GB, /dev/sdb, serial 4C530001": size, device and serial of one record.
std::string DriveDetails(const Json& drive);

}  // namespace brevault::cli
