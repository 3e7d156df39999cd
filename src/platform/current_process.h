// Facts about the running process.
#pragma once

namespace brevault::platform {

// The id the system gave this process.
long CurrentProcessId();

}  // namespace brevault::platform
