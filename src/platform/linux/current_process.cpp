#include "platform/current_process.h"

#include <unistd.h>

namespace brevault::platform {

long CurrentProcessId() { return static_cast<long>(getpid()); }

}  // namespace brevault::platform
