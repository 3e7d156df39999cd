// The stamp of a stat result, for the Linux files that already hold one.
#pragma once

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace brevault::platform {

FileStamp StampOfStat(const struct stat& info);

}  // namespace brevault::platform
