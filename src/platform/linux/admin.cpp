/*
 * Counts the process as an administrator only when its effective user id is 0.
 */
#include "platform/admin.h"

#include <unistd.h>

namespace brevault::platform {

bool IsUserAnAdminSystem() { return geteuid() == 0; }

std::function<bool()> isUserAnAdmin = IsUserAnAdminSystem;

}  // namespace brevault::platform
