#include "cli/progress_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ostream>

namespace brevault::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Speed and time left of the current step, from the event's own figures when it has them, else
// from the bytes or percent seen since the step began.
class StepEstimate {
 public:
  void Start(const ProgressStep& step) {
    started_ = Clock::now();
    startBytes_ = step.bytesDone.value_or(0);
    startPercent_ = step.percent;
  }
  std::string Describe(const ProgressStep& step) const {
    double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    std::optional<double> rate = step.bytesPerSecond;
    if (!rate && step.bytesDone && elapsed > 0.5) rate = (*step.bytesDone - startBytes_) / elapsed;
    std::optional<int64_t> eta = step.etaSeconds;
    if (!eta && rate && *rate > 0 && step.bytesDone && step.bytesTotal) {
      eta = static_cast<int64_t>((*step.bytesTotal - *step.bytesDone) / *rate);
    }
    int gained = step.percent - startPercent_;
    if (!eta && gained > 0 && elapsed > 0.5 && step.percent < 100) {
      eta = static_cast<int64_t>(elapsed / gained * (100 - step.percent));
    }
    std::string text;
    if (rate && *rate > 0) text += "  " + FormatRate(*rate);
    if (eta) text += "  " + FormatDuration(*eta) + " left";
    return text;
  }

 private:
  Clock::time_point started_{};
  int64_t startBytes_ = 0;
  int startPercent_ = 0;
};

class TerminalBar : public ProgressView {
 public:
  TerminalBar(std::ostream& err, int columns) : err_(err), columns_(std::max(columns, 40)) {}

  void Show(const ProgressStep& step) override {
    if (step.label != label_) {
      End();
      label_ = step.label;
      estimate_.Start(step);
    }
    Clock::time_point now = Clock::now();
    if (open_ && step.percent == percent_ && now - drawnAt_ < std::chrono::milliseconds(200)) {
      return;
    }
    percent_ = step.percent;
    drawnAt_ = now;
    Draw(step);
  }

  void Line(const std::string& text) override {
    if (open_) err_ << "\r\x1b[K";
    err_ << text << "\n";
    if (open_) err_ << line_;
    err_.flush();
  }

  void End() override {
    if (open_) err_ << "\n";
    err_.flush();
    open_ = false;
    label_.clear();
  }

 private:
  void Draw(const ProgressStep& step) {
    int percent = std::clamp(step.percent, 0, 100);
    constexpr int kWidth = 24;
    int filled = percent * kWidth / 100;
    std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '-');
    std::string tail = fmt::format(" [{}] {:3}%{}", bar, percent, estimate_.Describe(step));
    std::string head = step.detail.empty() ? step.label : step.label + ": " + step.detail;
    size_t room = static_cast<size_t>(columns_ - 1) > tail.size() ? columns_ - 1 - tail.size() : 0;
    if (head.size() > room) head = head.substr(0, room);
    line_ = head + tail;
    err_ << "\r\x1b[K" << line_;
    err_.flush();
    open_ = true;
  }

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
