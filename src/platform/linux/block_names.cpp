/*
 * Orders kernel block device names naturally and builds partition names. KernelNameLess walks both
 * names in runs of digits or non-digits, using RunAt to cut each run and CompareRuns to compare
 * them. PartitionName and PartitionNamePattern share one rule: a disk whose name ends in a digit
 * gets "p" before the number.
 */
#include "platform/linux/block_names.h"

#include <cctype>
#include <string>

namespace brevault::platform {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The run of digits or of other characters that starts at `at`.
std::string_view RunAt(std::string_view name, size_t at) {
  size_t end = at;
  // `at` must be below name.size(); KernelNameLess only calls this with i or j inside its string.
  bool digits = IsDigit(name[at]);
  while (end < name.size() && IsDigit(name[end]) == digits) ++end;
  return name.substr(at, end - at);
}

// Digit runs by value (leading zeros do not count), other runs shorter first.
int CompareRuns(std::string_view a, std::string_view b) {
  // Leading zeros go only when both runs are digits, and one digit is always kept, so "000"
  // becomes "0". A longer digit run is then the bigger number: "9" against "10" has sizes 1 and 2,
  // giving -1.
  if (IsDigit(a.front()) && IsDigit(b.front())) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

bool EndsInDigit(std::string_view name) { return !name.empty() && IsDigit(name.back()); }

}  // namespace

bool KernelNameLess(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::string_view runA = RunAt(a, i);
    std::string_view runB = RunAt(b, j);
    // At the same position a digit run sorts before a non-digit run, so "sd1" < "sda".
    if (IsDigit(runA.front()) != IsDigit(runB.front())) return IsDigit(runA.front());
    if (int order = CompareRuns(runA, runB); order != 0) return order < 0;
    i += runA.size();
    j += runB.size();
  }
  // When one name runs out first, it is the smaller: "sdb" < "sdb1".
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  // Names equal run by run but with different bytes, such as "sdb01" and "sdb1", fall back to byte
  // order so the ordering stays strict.
  return a < b;
}

std::string PartitionName(std::string_view disk, int number) {
  return std::string(disk) + (EndsInDigit(disk) ? "p" : "") + std::to_string(number);
}

std::string PartitionNamePattern(std::string_view disk) {
  return std::string(disk) + (EndsInDigit(disk) ? "p" : "") + "[0-9]*";
}

}  // namespace brevault::platform
