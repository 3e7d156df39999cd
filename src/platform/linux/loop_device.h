// Loop devices that let a disk image file stand in for a disk. A device this program attaches
// carries "brevault-<process id>" in the name field the kernel keeps for it, so a later start can
// tell what a killed run left from what a running process still uses.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/disks.h"

namespace brevault::platform {

// The name field of a loop device attached by process `processId`, and the process read back
// from one (unset for a name this program did not write).
std::string LoopMakerName(long processId);
std::optional<long> ParseLoopMakerName(std::string_view name);

struct AttachedLoop {
  std::string device;       // "/dev/loop3"
  std::string backingFile;  // as the kernel shows it
  dev_t backingDevice = 0;  // the backing file's file system and inode
  ino_t backingInode = 0;
  std::optional<long> maker;  // the process that attached it, when this program did
  bool detaching = false;     // detached while still open: it goes when its last user closes it
};

// Every loop device bound to a file now.
std::vector<AttachedLoop> ListAttachedLoops();

// Opens the virtual drive's image once (read-write, or read-only with `readOnly`; a link is
// refused), checks the opened file is still the one listed, refuses it while a loop device holds
// it (one being detached is waited for a few seconds), and attaches the opened file to a free
// loop device: "/dev/loop3". A read-only device refuses every write, so reading it back cannot
// change the image.
Result<std::string> AttachVirtualImage(const DiskHardware& disk, bool readOnly);

// Removes the partition nodes of `device` (when it has any) and detaches it.
Status DetachLoopDevice(const std::string& device);

}  // namespace brevault::platform
