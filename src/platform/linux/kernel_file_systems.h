// Which file systems the kernel itself can mount here.
#pragma once

#include "common/error.h"
#include "platform/disk_writer.h"

namespace brevault::platform {

// True when the kernel's driver for `fileSystem` is built in or loaded (/proc/filesystems), or
// is a module that mount loads on demand (modprobe's dry run finds it). Without either, the
// FUSE driver mounts the volume.
Result<bool> KernelCanMount(PartitionFileSystem fileSystem);

}  // namespace brevault::platform
