// Where a command's events, result and error go. Text: progress and errors on standard error,
// the result on standard output. JSON: one JSON object per line on standard output, for every
// event ({"event", "data"}), the result ({"result"}) and an error ({"error", "exitCode"}).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "app/event_sink.h"
#include "cli/exit_codes.h"
#include "cli/progress_view.h"

namespace brevault::cli {

enum class OutputMode { kText, kJson };

// How a command's result reads as text; empty prints nothing.
using TextFormatter = std::function<std::string(const Json& result)>;

// "Warning: <message>" of a warning record {"kind", "message", ...}; one warning, one line.
std::string WarningText(const Json& warning);

class Output : public EventSink {
 public:
  // `progress` is used in text mode only.
  Output(OutputMode mode, std::ostream& out, std::ostream& err,
         std::unique_ptr<ProgressView> progress);

  bool json() const { return mode_ == OutputMode::kJson; }
  void Emit(std::string_view name, const Json& payload) override;
  // A remark for a person (text mode only), on standard error.
  void Note(const std::string& text);
  // A line for a person while a command runs, on standard error in both modes, without ending
  // the progress bar.
  void Remark(const std::string& text);
  void PrintResult(const Json& result, const TextFormatter& text);
  void PrintFailure(const CommandFailure& failure, const TextFormatter& details);

 private:
  void EndProgress();

  OutputMode mode_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<ProgressView> progress_;
  std::mutex mu_;
};

}  // namespace brevault::cli
