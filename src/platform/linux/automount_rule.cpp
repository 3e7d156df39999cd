#include "platform/linux/automount_rule.h"

#include <fmt/format.h>

#include "platform/linux/block_names.h"

namespace brevault::platform {

std::filesystem::path AutomountRulePath(const std::string& name) {
  return std::filesystem::path("/run/udev/rules.d") /
         fmt::format("90-brevault-flash-{}.rules", name);
}

std::string AutomountRuleText(const std::string& name) {
  constexpr std::string_view kIgnore = R"(ENV{UDISKS_IGNORE}="1", ENV{UDISKS_AUTO}="0")";
  return fmt::format(
      "# Brevault is rewriting /dev/{0}: udisks leaves it and its partitions alone.\n"
      "SUBSYSTEM==\"block\", KERNEL==\"{0}\", {2}\n"
      "SUBSYSTEM==\"block\", KERNEL==\"{1}\", {2}\n",
      name, PartitionNamePattern(name), kIgnore);
}

}  // namespace brevault::platform
