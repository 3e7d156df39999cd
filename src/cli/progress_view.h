// Shows progress on standard error: on a terminal one line redrawn in place for the whole command
// (step, bytes, speed, time left), one plain line per step otherwise.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "cli/progress_events.h"

namespace brevault::cli {

class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void Show(const ProgressStep& step) = 0;
  // A line of its own (a log line), printed without breaking the bar.
  virtual void Line(const std::string& text) = 0;
  // Ends the current bar before the command's result is printed.
  virtual void End() = 0;
};

std::unique_ptr<ProgressView> MakeTerminalBar(std::ostream& err, int columns);
std::unique_ptr<ProgressView> MakePlainLines(std::ostream& err);

}  // namespace brevault::cli
