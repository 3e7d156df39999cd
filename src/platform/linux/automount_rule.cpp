/*
 * Names, parses and writes the udev rules that make udisks ignore a disk and its partitions during
 * a rewrite.
 */
#include "platform/linux/automount_rule.h"

#include <fmt/format.h>

#include "common/path_rules.h"
#include "platform/leftovers.h"
#include "platform/linux/block_names.h"

namespace brevault::platform {

namespace {
constexpr std::string_view kRulePrefix = "90-brevault-flash-";
constexpr std::string_view kRuleSuffix = ".rules";
}  // namespace

std::filesystem::path AutomountRuleFolder() { return "/run/udev/rules.d"; }

std::string AutomountRuleName(const std::string& name, long processId) {
  // Example: disk sdb and process 4321 give "90-brevault-flash-4321-sdb.rules".
  return fmt::format("{}{}-{}{}", kRulePrefix, processId, name, kRuleSuffix);
}

std::optional<AutomountRuleOwner> ParseAutomountRuleName(std::string_view fileName) {
  if (!fileName.starts_with(kRulePrefix) || !fileName.ends_with(kRuleSuffix)) return std::nullopt;
  fileName.remove_prefix(kRulePrefix.size());
  fileName.remove_suffix(kRuleSuffix.size());
  // The first dash separates the id from the disk, so a disk name containing dashes still parses.
  // The id must pass ParseProcessId and the disk IsPlainLocalName.
  size_t dash = fileName.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::optional<long> processId = ParseProcessId(fileName.substr(0, dash));
  std::string disk(fileName.substr(dash + 1));
  if (!processId || !IsPlainLocalName(disk)) return std::nullopt;
  return AutomountRuleOwner{*processId, disk};
}

std::string AutomountRuleText(const std::string& name) {
  // One line matches the disk itself and the other its partitions through PartitionNamePattern.
  // Both set the udisks variables that mark a device as ignored and not automounted.
  constexpr std::string_view kIgnore = R"(ENV{UDISKS_IGNORE}="1", ENV{UDISKS_AUTO}="0")";
  return fmt::format(
      "# Brevault is rewriting /dev/{0}: udisks leaves it and its partitions alone.\n"
      "SUBSYSTEM==\"block\", KERNEL==\"{0}\", {2}\n"
      "SUBSYSTEM==\"block\", KERNEL==\"{1}\", {2}\n",
      name, PartitionNamePattern(name), kIgnore);
}

}  // namespace brevault::platform
