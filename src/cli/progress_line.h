// The one line a terminal shows while a command runs, redrawn in place from the first step to
// the last. Pure, so widths, units and cuts are tested as a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/progress_events.h"

namespace brevault::cli {

// Speed and time left as far as they are known, from the event or estimated by the caller.
struct LineFigures {
  std::optional<double> bytesPerSecond{};
  std::optional<int64_t> etaSeconds{};
};

// "Making Brevault USB bootable: Copying bootable files  1 GB of 3 GB  35.2 MB/s  1:05 left".
// A step whose percent is of the whole command also shows a bar with that percent; a stage's own
// percent (a flash restarts it with every stage) is left out. The line fits in `columns - 1`
// cells: the figures at the end are dropped first from the right while the label would get too
// little room, then the label is cut after a whole word.
std::string ProgressLine(const ProgressStep& step, const LineFigures& figures, size_t columns);

// `text` in at most `cells` terminal cells: whole, or cut after its last word that fits, with
// "…". Only a first word wider than `cells` is cut inside itself, since nothing else would show.
std::string FitAtWord(std::string_view text, size_t cells);

}  // namespace brevault::cli
