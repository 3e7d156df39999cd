/*
 * Splits a stream into lines across chunk boundaries. Feed cuts each chunk at the terminators the
 * options choose and joins the start of a line to the unfinished text kept in pending_ from
 * earlier chunks. Finish hands over what is left at the end of the stream. The length limit is
 * checked on each completed line and on the open one, so an endless line cannot grow pending_
 * without bound.
 */
#include "platform/line_splitter.h"

#include <fmt/format.h>

namespace brevault::platform {

namespace {

std::string LimitText(size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  // Example: 1048576 gives "1 MiB", 1000 gives "1000 bytes".
  if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  return fmt::format("{} bytes", bytes);
}

std::string_view DropTrailingCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LineSplitter::LineSplitter(std::string streamName, LineOptions options)
    : streamName_(std::move(streamName)), options_(options) {}

bool LineSplitter::TooLong(std::string_view line) const {
  return options_.maxBytes != 0 && line.size() > options_.maxBytes;
}

Error LineSplitter::TooLongError() const {
  return Error(
      fmt::format("{} line exceeds the {} limit", streamName_, LimitText(options_.maxBytes)));
}

std::string LineSplitter::Terminators() const {
  std::string terminators = "\n";
  if (options_.splitAtCr) terminators += '\r';
  if (options_.splitAtBackspace) terminators += '\b';
  return terminators;
}

Status LineSplitter::Feed(std::string_view chunk, const LineCallback& onLine) {
  const std::string terminators = Terminators();
  size_t start = 0;
  for (size_t end = chunk.find_first_of(terminators); end != std::string_view::npos;
       end = chunk.find_first_of(terminators, start)) {
    std::string_view line = chunk.substr(start, end - start);
    if (!pending_.empty()) {
      pending_.append(line);
      line = pending_;
    }
    // A CR is dropped only in LF mode and only when LF ended the line, so "a\r\n" gives "a"; in CR
    // mode the CR ends "a" itself and the LF then gives an empty line.
    if (!options_.splitAtCr && chunk[end] == '\n') line = DropTrailingCr(line);
    if (TooLong(line)) return Fail(TooLongError());
    onLine(line);
    // Clearing pending_ after the callback keeps the line view valid while onLine reads it.
    pending_.clear();
    start = end + 1;
  }
  pending_.append(chunk.substr(start));
  // A CR may still turn out to be the first half of a CRLF terminator.
  std::string_view open =
      options_.splitAtCr ? std::string_view(pending_) : DropTrailingCr(pending_);
  if (TooLong(open)) return Fail(TooLongError());
  return Ok();
}

void LineSplitter::Finish(const LineCallback& onLine) {
  if (pending_.empty()) return;
  std::string_view line = pending_;
  if (!options_.splitAtCr) line = DropTrailingCr(line);
  onLine(line);
  pending_.clear();
}

}  // namespace brevault::platform
