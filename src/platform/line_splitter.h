// Splits a byte stream into lines as it arrives, with a bound on the length of one line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault::platform {

inline constexpr size_t kMaxLineBytes = 1024 * 1024;

using LineCallback = std::function<void(std::string_view line)>;

struct LineOptions {
  // false: a line ends at LF and a CR right before it is dropped.
  // true: CR and LF each end a line (progress output that redraws itself with CR).
  bool splitAtCr = false;
  // true: a backspace ends a line too (progress that erases itself with backspaces, as 7-Zip's
  // does when its output is a pipe); a run of them gives empty lines.
  bool splitAtBackspace = false;
  // Longest line accepted, terminator not counted; 0 accepts any length.
  size_t maxBytes = kMaxLineBytes;
};

class LineSplitter {
 public:
  // `streamName` ("stdout", "stderr") appears in the over-long line error.
  LineSplitter(std::string streamName, LineOptions options);

  // Hands every line completed by `chunk` to `onLine`. Fails, naming the limit, when a line
  // outgrows it; the splitter is then spent.
  Status Feed(std::string_view chunk, const LineCallback& onLine);

  // End of stream: text after the last terminator becomes the last line.
  void Finish(const LineCallback& onLine);

 private:
  std::string Terminators() const;
  bool TooLong(std::string_view line) const;
  Error TooLongError() const;

  std::string streamName_;
  LineOptions options_;
  std::string pending_;
};

}  // namespace brevault::platform
