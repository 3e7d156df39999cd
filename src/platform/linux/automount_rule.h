// The temporary udev rule that keeps udisks (and so the desktop) away from one disk.
#pragma once

#include <filesystem>
#include <string>

namespace brevault::platform {

// Where the rule for disk `name` lives; /run vanishes at reboot, so a crash cannot leave it.
std::filesystem::path AutomountRulePath(const std::string& name);

// Rules that mark disk `name` and its partitions as ignored by udisks and not to be mounted.
std::string AutomountRuleText(const std::string& name);

}  // namespace brevault::platform
