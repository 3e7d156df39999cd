// Pipes to a child's standard streams. Our end is overlapped (one thread waits on all streams at
// once, with the child and a deadline) and never inherited; the child's end is an ordinary,
// inheritable handle. Anonymous pipes cannot be overlapped, so these are named pipes with a name
// no one else can claim first.
#pragma once

#include "common/error.h"
#include "platform/windows/unique_handle.h"

namespace brevault::platform::windows {

struct PipeEnds {
  UniqueHandle ours;
  UniqueHandle theirs;
};

// The child writes, we read.
Result<PipeEnds> MakeChildOutputPipe();
// We write, the child reads.
Result<PipeEnds> MakeChildInputPipe();
// An inheritable handle on the NUL device, the stdin of a child that gets no input.
Result<UniqueHandle> OpenNullInput();

}  // namespace brevault::platform::windows
