/*
 * Two progress renderers writing to standard error. TerminalBar redraws one line in place with a
 * carriage return and an erase-line sequence, limits how often it redraws, and uses StepEstimate
 * to supply speed and time left when an event lacks them. PlainLines prints one line each time
 * StepKey changes. Both expect Show for each update, Line for log text in between, and End before
 * other output. End resets their state, so the next Show starts a new step.
 */
#include "cli/progress_view.h"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "cli/progress_line.h"

namespace brevault::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Speed and time left of the current step, from the event's own figures when it has them, else
// from the bytes seen since the step began, or (for a step whose percent is of the whole
// command) from the percent.
class StepEstimate {
 public:
  // Records the starting time, byte count and percent that later estimates are measured from.
  void Start(const ProgressStep& step) {
    started_ = Clock::now();
    startBytes_ = step.bytesDone.value_or(0);
    startPercent_ = step.percent;
  }
  LineFigures Figures(const ProgressStep& step) const {
    double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    LineFigures figures{step.bytesPerSecond, step.etaSeconds};
    std::optional<double>& rate = figures.bytesPerSecond;
    std::optional<int64_t>& eta = figures.etaSeconds;
    // Below half a second no rate is derived from bytes. From 100 MB to 300 MB in 4 s gives 50
    // MB/s.
    if (!rate && step.bytesDone && elapsed > 0.5) rate = (*step.bytesDone - startBytes_) / elapsed;
    if (!eta && rate && *rate > 0 && step.bytesDone && step.bytesTotal) {
      // 3 GB total with 1 GB done at 50 MB/s leaves 2000 MB / 50 MB/s = 40 s.
      eta = static_cast<int64_t>((*step.bytesTotal - *step.bytesDone) / *rate);
    }
    int gained = step.percent - startPercent_;
    // This fallback uses only a whole-command percent, because a stage percent restarts and would
    // mislead. From 10% at Start to 30% after 20 s, the gain is 20, so 20 / 20 * 70 = 70 s left.
    if (!eta && !step.percentOfStage && gained > 0 && elapsed > 0.5 && step.percent < 100) {
      eta = static_cast<int64_t>(elapsed / gained * (100 - step.percent));
    }
    return figures;
  }

 private:
  Clock::time_point started_{};
  int64_t startBytes_ = 0;
  int startPercent_ = 0;
};

// One line for the whole command: a new step redraws it, it never starts a line of its own.
class TerminalBar : public ProgressView {
 public:
  // Widths below 40 are raised to 40.
  TerminalBar(std::ostream& err, int columns) : err_(err), columns_(std::max(columns, 40)) {}

  void Show(const ProgressStep& step) override {
    Clock::time_point now = Clock::now();
    // Only the label marks a new step. A new detail under the same label keeps the estimate's
    // baseline.
    bool newStep = step.label != label_;
    if (newStep) {
      label_ = step.label;
      estimate_.Start(step);
    }
    // Skips a redraw only for the same step at the same percent drawn under 200 ms ago. A new step
    // or a changed percent always draws, and so does the first Show after End.
    if (open_ && !newStep && step.percent == percent_ &&
        now - drawnAt_ < std::chrono::milliseconds(200)) {
      return;
    }
    percent_ = step.percent;
    drawnAt_ = now;
    line_ = ProgressLine(step, estimate_.Figures(step), static_cast<size_t>(columns_));
    // Returns to the start of the line and clears it, so a shorter line leaves no trailing
    // characters from the last one.
    err_ << "\r\x1b[K" << line_;
    err_.flush();
    open_ = true;
  }

  void Line(const std::string& text) override {
    // Clears the bar, prints the text on its own line and redraws the last bar below it, so log
    // lines scroll above the bar.
    if (open_) err_ << "\r\x1b[K";
    err_ << text << "\n";
    if (open_) err_ << line_;
    err_.flush();
  }

  void End() override {
    // The newline keeps the last bar on screen. Clearing the label makes the next Show a new step
    // with a fresh estimate.
    if (open_) err_ << "\n";
    err_.flush();
    open_ = false;
    label_.clear();
  }

 private:
  std::ostream& err_;
  int columns_;
  std::string label_;
  std::string line_;
  int percent_ = -1;
  bool open_ = false;
  Clock::time_point drawnAt_{};
  StepEstimate estimate_;
};

class PlainLines : public ProgressView {
 public:
  explicit PlainLines(std::ostream& err) : err_(err) {}

  // Percent changes alone print nothing. Because a copy's detail has its counts removed, a running
  // copy prints once.
  void Show(const ProgressStep& step) override {
    std::string key = StepKey(step);
    if (key == lastKey_) return;
    lastKey_ = key;
    err_ << key << "\n";
    err_.flush();
  }
  void Line(const std::string& text) override {
    err_ << text << "\n";
    err_.flush();
  }
  void End() override { lastKey_.clear(); }

 private:
  std::ostream& err_;
  std::string lastKey_;
};

}  // namespace

std::unique_ptr<ProgressView> MakeTerminalBar(std::ostream& err, int columns) {
  return std::make_unique<TerminalBar>(err, columns);
}

std::unique_ptr<ProgressView> MakePlainLines(std::ostream& err) {
  return std::make_unique<PlainLines>(err);
}

}  // namespace brevault::cli
