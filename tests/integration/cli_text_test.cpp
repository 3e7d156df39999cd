// What the command line shows while and after it works: the one progress line of a terminal
// (widths, units, cuts at a word), the editions with the chosen one marked, and the update
// injection's status.
#include <gtest/gtest.h>

#include "cli/image_text.h"
#include "cli/progress_line.h"
#include "common/cell_width.h"

namespace brevault::cli {
namespace {

// kMiB is a double so rates such as 3.5 MiB/s stay fractional; kGiB is int64_t because byte counts
// like 3 * kGiB = 3221225472 pass the int32 limit.
constexpr double kMiB = 1024.0 * 1024;
constexpr int64_t kGiB = int64_t{1024} * 1024 * 1024;

// Units step by 1024, so 512 * 1024 reads as "512 KB/s". 99.97 MiB/s rounds to 100 and shows no
// decimal, like 130; 3.5 keeps its one decimal.
TEST(CliText, RatesReadAsOnTheScreens) {
  const std::pair<double, std::string> cases[] = {
      {0, "0 B/s"},
      {512, "512 B/s"},
      {512 * 1024, "512 KB/s"},
      {3.5 * kMiB, "3.5 MB/s"},
      {99.97 * kMiB, "100 MB/s"},
      {130 * kMiB, "130 MB/s"},
  };
  for (const auto& [rate, text] : cases) {
    // Names the expected text in a failure's output, so a failing row can be found among the
    // cases.
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatRate(rate), text);
  }
}

// A copy's counts come from the event's numbers; its message is the step without them.
TEST(CliText, FlashCopiesShowTheCountsOfTheEvent) {
  // The bracket in the message is dropped, and the counts are rebuilt from bytesDone/bytesTotal
  // and filesDone/filesTotal. The step left equals the stage, so the key is the stage alone, with
  // no "stage: detail" join.
  const Json tree{{"stage", "Copying software"},
                  {"progress", 33},
                  {"message", "Copying software (1 GB of 3 GB, 4 of 9 files)"},
                  {"bytesDone", kGiB},
                  {"bytesTotal", 3 * kGiB},
                  {"filesDone", 4},
                  {"filesTotal", 9}};
  // Here the step differs from the stage, so the key joins them with ": ". The bracket and the
  // trailing "..." after it are both dropped from the detail.
  const Json file{{"stage", "Making Brevault USB bootable"},
                  {"progress", 50},
                  {"message", "Copying bootable files (2 GB of 3 GB)..."},
                  {"bytesDone", 2 * kGiB},
                  {"bytesTotal", 3 * kGiB}};
  // Without counts the message stays whole, brackets and all.
  const Json identity{{"stage", "Verifying drive"},
                      {"progress", 50},
                      {"message", "Drive identity confirmed for Stick (3 GB)"}};
  // The message has a bracketed size but the event has no bytesDone, so the whole message is kept,
  // "(3 GB)" and "..." included.
  const Json sized{{"stage", "Making Brevault USB bootable"},
                   {"progress", 0},
                   {"message", "Copying bootable files (3 GB) to USB..."}};
  // Each row holds the event payload, the expected StepKey, and the expected line at 120 columns.
  const std::tuple<Json, std::string, std::string> cases[] = {
      {tree, "Copying software", "Copying software  1 GB of 3 GB, 4 of 9 files"},
      {file, "Making Brevault USB bootable: Copying bootable files",
       "Making Brevault USB bootable: Copying bootable files  2 GB of 3 GB"},
      {identity, "Verifying drive: Drive identity confirmed for Stick (3 GB)",
       "Verifying drive: Drive identity confirmed for Stick (3 GB)"},
      {sized, "Making Brevault USB bootable: Copying bootable files (3 GB) to USB...",
       "Making Brevault USB bootable: Copying bootable files (3 GB) to USB..."},
  };
  for (const auto& [payload, key, line] : cases) {
    SCOPED_TRACE(key);
    std::optional<ProgressStep> step = ProgressFromEvent("flash-progress", payload);
    ASSERT_TRUE(step);
    EXPECT_EQ(StepKey(*step), key);
    // Empty figures and 120 columns leave room for everything, so nothing is cut. Two spaces
    // separate the label from the counts.
    EXPECT_EQ(ProgressLine(*step, {}, 120), line);
  }
}

// The last whole word that fits is kept and "…" (one cell) is added. At 17, "Copying boot files"
// (18) becomes "Copying boot…" (13). A colon left before the cut goes with it: "Verifying…". With
// katakana at two cells each, "Importing ウィンドウズ…" takes 9+1+10+1 = 21 cells, so it fits 25 but not
// 20.
TEST(CliText, LabelsAreCutAfterAWholeWord) {
  const std::tuple<std::string, size_t, std::string> cases[] = {
      {"Copying boot files", 40, "Copying boot files"},
      {"Copying boot files", 18, "Copying boot files"},
      {"Copying boot files", 17, "Copying boot…"},
      {"Verifying: Comparing files", 15, "Verifying…"},
      // Counted in terminal cells: each of these characters takes two.
      {"Importing ウィンドウズ イメージ.iso", 25, "Importing ウィンドウズ…"},
      {"Importing ウィンドウズ イメージ.iso", 20, "Importing…"},
      // Only a first word wider than the room is cut inside itself.
      {"Partitioning drive", 8, "Partiti…"},
      {"Partitioning drive", 0, ""},
  };
  for (const auto& [text, cells, fitted] : cases) {
    // The trace carries both the text and the cell count, because the same text is tried at
    // several widths.
    SCOPED_TRACE(text + " in " + std::to_string(cells));
    EXPECT_EQ(FitAtWord(text, cells), fitted);
  }
}

// One line for a whole flash: no bar for a stage's own percent, which starts again at every
// stage; figures dropped from the right and the label cut at a word when the terminal is narrow.
TEST(CliText, TheProgressLineFitsTheTerminal) {
  // percentOfStage is set, so the line shows no bar or percent, only the byte counts and the
  // figures.
  const ProgressStep copying{.label = "Making Brevault USB bootable",
                             .detail = "Copying bootable files",
                             .percent = 40,
                             .percentOfStage = true,
                             .bytesDone = kGiB,
                             .bytesTotal = 3 * kGiB};
  // The rate in bytes per second and the seconds left; 65 seconds reads as "1:05 left".
  const LineFigures pace{35.2 * kMiB, 65};
  const ProgressStep partitioning{.label = "Partitioning drive",
                                  .detail = "Creating partitions and formatting...",
                                  .percent = 12,
                                  .percentOfStage = true};
  // percentOfStage defaults to false, so a 20-cell bar is drawn: 45% gives 9 '#' and 11 '-'.
  const ProgressStep importing{
      .label = "Importing windows.iso", .percent = 45, .bytesDone = kGiB, .bytesTotal = 3 * kGiB};
  struct Case {
    const char* name;
    ProgressStep step;
    LineFigures figures;
    size_t columns;
    std::string line;
  };
  // At 80 columns only the label is cut. At 40 the rate and the time left are dropped from the
  // right before the label is cut to "Making Brevault USB…".
  const Case cases[] = {
      {"a copy, wide", copying, pace, 100,
       "Making Brevault USB bootable: Copying bootable files  1 GB of 3 GB  35.2 MB/s  1:05 "
       "left"},
      {"a copy, 80 columns", copying, pace, 80,
       "Making Brevault USB bootable: Copying…  1 GB of 3 GB  35.2 MB/s  1:05 left"},
      {"a copy, 40 columns", copying, pace, 40, "Making Brevault USB…  1 GB of 3 GB"},
      {"a stage without figures",
       partitioning,
       {},
       80,
       "Partitioning drive: Creating partitions and formatting..."},
      {"a step of the whole command",
       importing,
       {85.3 * kMiB, 24},
       100,
       "Importing windows.iso  [#########-----------]  45%  1 GB of 3 GB  85.3 MB/s  0:24 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = ProgressLine(c.step, c.figures, c.columns);
    EXPECT_EQ(line, c.line);
    // The comparison is strict: every line leaves at least one cell of the terminal unused.
    EXPECT_LT(CellWidth(line), c.columns);
  }
}

// Editions 2 and 3 share a displayName, which lets the cases tell a match by index from a match by
// name.
TEST(CliText, TheChosenEditionIsMarked) {
  const Json editions = Json::parse(R"([
    {"index": 1, "name": "Home", "displayName": "Windows 11 Home"},
    {"index": 2, "name": "Pro", "displayName": "Windows 11 Pro"},
    {"index": 3, "name": "Pro N", "displayName": "Windows 11 Pro"}])");
  const Json pro = {{"editionSelected", true}, {"displayName", "Windows 11 Pro"}};
  const Json home = {{"editionSelected", true}, {"displayName", "Windows 11 Home"}};
  const Json none = {{"editionSelected", false}, {"displayName", ""}};
  struct Case {
    const char* name;
    int64_t index;
    Json selection;
    std::vector<bool> marked;
  };
  // A listed index wins, so index 3 marks the third entry. Index 0, or an unlisted 7, falls back
  // to the first entry whose displayName matches. With editionSelected false, nothing is marked.
  const Case cases[] = {
      {"chosen in this process", 3, pro, {false, false, true}},
      {"chosen earlier: by its name, the first of that name", 0, pro, {false, true, false}},
      {"an index that is not listed", 7, home, {true, false, false}},
      {"nothing chosen", 0, none, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json marked = MarkChosenEdition(editions, c.index, c.selection);
    std::vector<bool> flags;
    for (const Json& edition : marked) flags.push_back(edition["selected"].get<bool>());
    EXPECT_EQ(flags, c.marked);
  }
  // Each row is two spaces, the index, two spaces and the displayName, with "  (chosen)" after the
  // marked one.
  EXPECT_EQ(EditionsText(MarkChosenEdition(editions, 0, pro)),
            "  1  Windows 11 Home\n  2  Windows 11 Pro  (chosen)\n  3  Windows 11 Pro\n");
  // An empty list gives a sentence with no trailing newline, unlike the rows above.
  EXPECT_EQ(EditionsText(Json::array()), "No editions found.");
}

// Missing keys count as absent. An empty or missing injectedFileName reads as "none", and
// injectedAt is added in brackets. inProgress adds an "Injecting now" line with the file and
// percent. injectionAvailable false adds the reason on its own line.
TEST(CliText, MsuStatusReadsAsFields) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"inProgress": false, "injectedFileName": "", "injectedAt": "", "progress": 0,
           "currentFileName": "", "injectionAvailable": true, "injectionUnavailableReason": ""})",
       "Injected update: none"},
      {R"({"injectedFileName": "kb5034441.msu", "injectedAt": "2026-12-01T10:20:30Z",
           "injectionAvailable": true})",
       "Injected update: kb5034441.msu (at 2026-12-01T10:20:30Z)"},
      {R"({"inProgress": true, "currentFileName": "kb5034441.msu", "progress": 45})",
       "Injected update: none\nInjecting now: kb5034441.msu, 45%"},
      {R"({"injectionAvailable": false, "injectionUnavailableReason":
           "Update injection needs Windows' DISM, which this system does not have"})",
       "Injected update: none\nInjection unavailable: Update injection needs Windows' DISM, "
       "which this system does not have"},
  };
  for (const auto& [status, text] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(MsuStatusText(Json::parse(status)), text);
  }
}

}  // namespace
}  // namespace brevault::cli
