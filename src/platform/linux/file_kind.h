// The kind of a file from its stat mode, shared by the Linux file-system calls.
#pragma once

#include <sys/stat.h>

#include "platform/file_system.h"

namespace brevault::platform {

inline FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kSymlink;
  return FileKind::kOther;
}

}  // namespace brevault::platform
