// Software downloads and removals write below "Softwares" while they hold this lock, shared among
// them; a flash copies that folder holding the same lock alone. So a flash never copies an
// installer still being written, and nothing is removed from under its copy.
#pragma once

#include <memory>

#include "common/error.h"
#include "platform/process_lock.h"

namespace brevault {

// "software downloads and removals can't start while a USB flash is running" while a flash (of
// this process or another on the same data root) holds it.
Result<std::shared_ptr<platform::ByteLock>> LockSoftwareFilesForWriting();

}  // namespace brevault
