// The administrator check (effective user id 0 on Linux), reached through a replaceable value.
#pragma once

#include <functional>

namespace brevault::platform {

bool IsUserAnAdminSystem();

// Tests replace it; everything else calls it.
extern std::function<bool()> isUserAnAdmin;

}  // namespace brevault::platform
