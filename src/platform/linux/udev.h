// The device manager, where one runs: whether it does, and waiting for its queue to drain.
#pragma once

#include <optional>
#include <string>

namespace brevault::platform {

// The path of `udevadm` when udev runs on this machine (its /run/udev exists); unset otherwise.
std::optional<std::string> RunningUdevadm();

// Waits until udev has handled the events queued so far, so its device links exist. Nothing
// happens without udev; a failure is logged, since the caller waits for the nodes itself.
void SettleUdev();

}  // namespace brevault::platform
