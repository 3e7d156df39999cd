/*
 * Builds the single progress line from a step's label and a tail of figures: a bar for a
 * whole-command percent, byte and file counts, speed and time left. Every tail part is prefixed
 * with two spaces. ProgressLine drops tail parts from the right while the tail would leave the
 * label fewer than 16 cells and the whole line would not fit. FitAtWord then cuts the label into
 * whatever room is left. Every width is counted in terminal cells through CellWidth, not in bytes.
 */
#include "cli/progress_line.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "common/cell_width.h"
#include "usb/size_format.h"

namespace brevault::cli {

namespace {

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kGap = "  ";
// Below this the label says too little; figures make room for it.
constexpr size_t kLeastLabelCells = 16;

// 45% fills 45 * 20 / 100 = 9 of 20 slots, giving "[#########-----------]  45%"; out-of-range
// percents are clamped first.
std::string Bar(int percent) {
  constexpr int kWidth = 20;
  percent = std::clamp(percent, 0, 100);
  int filled = percent * kWidth / 100;
  return fmt::format("[{}{}] {:3}%", std::string(filled, '#'), std::string(kWidth - filled, '-'),
                     percent);
}

// "1 GB of 3 GB", with ", 4 of 9 files" for a step that counts files too.
std::string CountsText(const ProgressStep& step) {
  // Counts need both byte figures. File counts are added only when both file figures exist too.
  if (!step.bytesDone || !step.bytesTotal) return "";
  std::string text = usb::FormatSize(*step.bytesDone) + " of " + usb::FormatSize(*step.bytesTotal);
  if (step.filesDone && step.filesTotal) {
    text += fmt::format(", {} of {} files", *step.filesDone, *step.filesTotal);
  }
  return text;
}

std::vector<std::string> TailParts(const ProgressStep& step, const LineFigures& figures) {
  std::vector<std::string> parts;
  if (!step.percentOfStage) parts.push_back(Bar(step.percent));
  if (std::string counts = CountsText(step); !counts.empty()) parts.push_back(std::move(counts));
  // A known rate of zero or less is left out, not shown as "0 B/s".
  if (figures.bytesPerSecond && *figures.bytesPerSecond > 0) {
    parts.push_back(FormatRate(*figures.bytesPerSecond));
  }
  if (figures.etaSeconds) parts.push_back(FormatDuration(*figures.etaSeconds) + " left");
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += std::string(kGap) + part;
  return text;
}

}  // namespace

std::string FitAtWord(std::string_view text, size_t cells) {
  if (CellWidth(text) <= cells) return std::string(text);
  if (cells == 0) return "";
  // Leaves room for the ellipsis; cells is at least 1 here, so this cannot go below zero.
  size_t room = cells - CellWidth(kEllipsis);
  std::string_view best;
  // Tries each prefix that ends before a space and keeps the last one that fits. The loop stops at
  // the first prefix too wide, since later prefixes hold all of it. For example, "Verifying:
  // Copying files" in 14 cells has room 13. "Verifying" (9 cells, colon trimmed) fits, and
  // "Verifying: Copying" (18 cells) does not, so the result is "Verifying…".
  for (size_t space = text.find(' '); space != std::string_view::npos;
       space = text.find(' ', space + 1)) {
    std::string_view word = text.substr(0, space);
    // "Verifying:" cut after the colon reads as a label with nothing to say.
    while (!word.empty() && (word.back() == ' ' || word.back() == ':' || word.back() == ',')) {
      word.remove_suffix(1);
    }
    if (CellWidth(word) > room) break;
    if (!word.empty()) best = word;
  }
  // When no whole word fits, the text is cut inside its first word at room cells.
  if (best.empty()) best = text.substr(0, ByteOffsetOfCell(text, room));
  return std::string(best) + std::string(kEllipsis);
}

std::string ProgressLine(const ProgressStep& step, const LineFigures& figures, size_t columns) {
  // The line is kept to columns - 1 cells; zero columns give no room at all.
  size_t budget = columns > 0 ? columns - 1 : 0;
  std::string label = StepKey(step);
  std::vector<std::string> parts = TailParts(step, figures);
  // For example, with a budget of 79 and a 60-cell tail, 60 + 16 > 79. If the label takes 30
  // cells, 30 + 60 > 79 as well, so the last part (the time left) is dropped and the check runs
  // again.
  while (!parts.empty() && CellWidth(Joined(parts)) + kLeastLabelCells > budget &&
         CellWidth(label) + CellWidth(Joined(parts)) > budget) {
    parts.pop_back();
  }
  std::string tail = Joined(parts);
  size_t tailCells = CellWidth(tail);
  // A tail that fills the budget leaves 0 cells, and FitAtWord then returns an empty label.
  return FitAtWord(label, budget > tailCells ? budget - tailCells : 0) + tail;
}

}  // namespace brevault::cli
