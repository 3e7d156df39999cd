// The temporary udev rule that keeps udisks (and so the desktop) away from one disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevault::platform {

// The folder of the rules; /run vanishes at reboot, so a crash cannot leave one for good.
std::filesystem::path AutomountRuleFolder();

// The file name of the rule process `processId` writes for disk `name`:
// "90-brevault-flash-<process id>-<name>.rules".
std::string AutomountRuleName(const std::string& name, long processId);

struct AutomountRuleOwner {
  long processId = 0;
  std::string disk;
};
// The process and disk of a rule file name this program wrote; unset for any other name.
std::optional<AutomountRuleOwner> ParseAutomountRuleName(std::string_view fileName);

// Rules that mark disk `name` and its partitions as ignored by udisks and not to be mounted.
std::string AutomountRuleText(const std::string& name);

// Removes the rules in `folder` whose process has ended and makes udev look at their disks again
// (when udev runs); each removal is logged, failures too.
void RemoveLeftoverAutomountRules(const std::filesystem::path& folder);

}  // namespace brevault::platform
