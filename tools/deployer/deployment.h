// The engine's first mode: from a freshly booted WinPE to a disk that boots the installed
// Windows. Every check that can refuse runs before diskpart touches a disk; on a failure the
// machine is never rebooted into a half-written disk.
#pragma once

#include "engine_system.h"

namespace brevault::deployer {

// The exit code: 0 when the deployment finished and the reboot was asked for.
int RunDeployment(const EngineSystem& system);

}  // namespace brevault::deployer
