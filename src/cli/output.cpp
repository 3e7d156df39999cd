/*
 * Routes everything a command prints. In JSON mode each event, result or failure is one JSON line
 * on the output stream, and notes are dropped. In text mode events go to the progress view, notes
 * and error lines to the error stream, and results to the output stream. Every public call holds
 * mu_, so writes from several threads never interleave.
 */
#include "cli/output.h"

#include <ostream>

namespace brevault::cli {

std::string WarningText(const Json& warning) {
  return "Warning: " + warning.value("message", std::string());
}

Output::Output(OutputMode mode, std::ostream& out, std::ostream& err,
               std::unique_ptr<ProgressView> progress)
    : mode_(mode), out_(out), err_(err), progress_(std::move(progress)) {}

void Output::Emit(std::string_view name, const Json& payload) {
  std::lock_guard lock(mu_);
  if (json()) {
    // Each event is one flushed line of the form {"event","data"}, so a reader sees it as it
    // happens.
    out_ << Json{{"event", std::string(name)}, {"data", payload}}.dump() << "\n";
    out_.flush();
    return;
  }
  // In text mode without a progress view, events are not shown.
  if (!progress_) return;
  // Progress steps update the view, other events may become log lines, and events that are neither
  // are dropped.
  if (std::optional<ProgressStep> step = ProgressFromEvent(name, payload)) {
    progress_->Show(*step);
  } else if (std::optional<std::string> line = LogLineFromEvent(name, payload)) {
    progress_->Line(*line);
  }
}

void Output::Note(const std::string& text) {
  std::lock_guard lock(mu_);
  if (json()) return;
  EndProgress();
  err_ << text << "\n";
  err_.flush();
}

void Output::Remark(const std::string& text) {
  std::lock_guard lock(mu_);
  // Unlike Note, a remark is also written in JSON mode, to the error stream. With a progress view
  // it is passed to the view as a line without ending the view.
  if (progress_ && !json()) {
    progress_->Line(text);
    return;
  }
  err_ << text << "\n";
  err_.flush();
}

void Output::PrintResult(const Json& result, const TextFormatter& text) {
  std::lock_guard lock(mu_);
  if (json()) {
    out_ << Json{{"result", result}}.dump() << "\n";
    out_.flush();
    return;
  }
  EndProgress();
  // Without a formatter the result is printed as indented JSON; an empty text prints nothing, and
  // a newline is added only when missing.
  std::string shown = text ? text(result) : result.dump(2);
  if (!shown.empty()) out_ << shown << (shown.ends_with('\n') ? "" : "\n");
  out_.flush();
}

void Output::PrintFailure(const CommandFailure& failure, const TextFormatter& details) {
  std::lock_guard lock(mu_);
  if (json()) {
    Json line{{"error", failure.message}, {"exitCode", static_cast<int>(failure.code)}};
    // The details go under "result" only when there are any.
    if (!failure.details.is_null()) line["result"] = failure.details;
    out_ << line.dump() << "\n";
    out_.flush();
    return;
  }
  EndProgress();
  // The details are printed on the output stream before the one-line error on the error stream.
  if (!failure.details.is_null() && details) {
    std::string shown = details(failure.details);
    if (!shown.empty()) out_ << shown << (shown.ends_with('\n') ? "" : "\n");
    out_.flush();
  }
  err_ << "brevault: " << failure.message << "\n";
  err_.flush();
}

void Output::EndProgress() {
  if (progress_) progress_->End();
}

}  // namespace brevault::cli
