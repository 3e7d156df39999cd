/*
 * Splits the incoming bytes into lines, keeps an unfinished tail in pending_ for the next Feed,
 * and gathers "data" lines until a blank line ends the event.
 */
#include "sse_reader.h"

namespace brevault::worker {

void SseReader::Feed(std::string_view chunk, const OnData& onData) {
  pending_.append(chunk);
  size_t start = 0;
  // start moves past each line feed; after the loop, everything before start has been consumed.
  for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(pending_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    Line(line, onData);
  }
  pending_.erase(0, start);
}

void SseReader::Line(std::string_view line, const OnData& onData) {
  // A blank line emits only when the event had data, so events of comments alone produce nothing.
  if (line.empty()) {
    if (hasData_) onData(data_);
    data_.clear();
    hasData_ = false;
    return;
  }
  if (!line.starts_with("data:")) return;
  line.remove_prefix(5);
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (hasData_) data_ += '\n';
  data_.append(line);
  hasData_ = true;
}

}  // namespace brevault::worker
