/*
 * Builds each whole line, local time stamp included, before taking the lock, so the mutex guards
 * only the write and flush to standard error.
 */
#include "common/log.h"

#include <chrono>
#include <iostream>
#include <mutex>

#include "common/time_format.h"

namespace brevault {

void LogLine(std::string_view message) {
  static std::mutex mu;  // whole lines from concurrent service calls
  std::string line = FormatLocalDateTime(std::chrono::system_clock::now());
  line += ' ';
  line += message;
  line += '\n';
  std::lock_guard lock(mu);
  std::cerr << line << std::flush;
}

}  // namespace brevault
