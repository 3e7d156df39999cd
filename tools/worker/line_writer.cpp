/*
 * Writes JSON values to stdout as single compact lines, and builds protocol responses on top of
 * that.
 */
#include "line_writer.h"

#include <cstdio>
#include <mutex>

namespace brevault::worker {

void WriteLine(const Json& line) {
  static std::mutex mu;
  std::string text = WriteJsonCompact(line) + "\n";
  // The text is built before taking the lock, so the function-local mutex only guards the write
  // and flush, which keeps lines from several threads whole.
  std::lock_guard lock(mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteResponse(const std::string& command, const std::string& id, bool success,
                   const std::string& error) {
  Json line = {{"type", "response"}, {"command", command}};
  if (!id.empty()) line["id"] = id;
  line["success"] = success;
  if (!error.empty()) line["error"] = error;
  WriteLine(line);
}

}  // namespace brevault::worker
