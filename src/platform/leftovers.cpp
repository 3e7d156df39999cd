/*
 * Reads the process id a leftover's name carries and tells whether the process that made it has
 * ended.
 */
#include "platform/leftovers.h"

#include <charconv>

#include "platform/current_process.h"

namespace brevault::platform {

std::optional<long> ParseProcessId(std::string_view digits) {
  constexpr size_t kMaxDigits = 10;
  // At most ten digits with no leading zero, so "0", "007" and "-5" are refused; a value that long
  // cannot hold is refused by the from_chars check.
  if (digits.empty() || digits.size() > kMaxDigits || digits.front() == '0') return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  long id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

bool MakerEnded(long processId) {
  return processId == CurrentProcessId() || ProcessEnded(processId);
}

}  // namespace brevault::platform
