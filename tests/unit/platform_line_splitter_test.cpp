/*
 * Checks LineSplitter, which cuts a byte stream into lines at LF and, by option, also at CR or
 * backspace. It drops the CR of a CRLF and enforces a per-line byte limit whose error names the
 * stream. Every split case runs with the input in one Feed and again one byte per Feed, so the
 * results must not depend on where chunks end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line_splitter.h"

namespace brevault::platform {
namespace {

struct SplitCase {
  const char* name;
  std::string input;
  LineOptions options;
  std::vector<std::string> lines;
};

// Splits `input` fed in pieces of `chunkSize` bytes, so terminators fall across chunk borders.
std::vector<std::string> Split(const std::string& input, LineOptions options, size_t chunkSize) {
  LineSplitter splitter("stdout", options);
  std::vector<std::string> lines;
  auto collect = [&](std::string_view line) { lines.emplace_back(line); };
  // For an empty input the loop never runs and only Finish is called, which must yield no lines.
  for (size_t at = 0; at < input.size(); at += chunkSize) {
    EXPECT_TRUE(splitter.Feed(std::string_view(input).substr(at, chunkSize), collect));
  }
  splitter.Finish(collect);
  return lines;
}

class PlatformLineSplitterTest : public testing::TestWithParam<SplitCase> {};

TEST_P(PlatformLineSplitterTest, SplitsWholeAndByteByByte) {
  const SplitCase& c = GetParam();
  // A chunk size one past the input length makes a single Feed of the whole input.
  EXPECT_EQ(Split(c.input, c.options, c.input.size() + 1), c.lines);
  EXPECT_EQ(Split(c.input, c.options, 1), c.lines);
}

// In LF mode a lone CR stays inside a line, and a CR that ends the input is dropped as at a line
// end. In CR mode "\r\n" gives an empty line between the two ends. Two backspaces in a row give an
// empty line. With backspace splitting, a CR followed by a backspace is kept, since no LF follows
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformLineSplitterTest,
    testing::Values(
        SplitCase{"LfDropsCrBeforeLf", "a\nb\r\nc", {}, {"a", "b", "c"}},
        SplitCase{"LfKeepsLoneCr", "10%\r20%\r\ndone\n", {}, {"10%\r20%", "done"}},
        SplitCase{"LfEmptyLines", "\n\n", {}, {"", ""}},
        SplitCase{"LfLastLineCrDropped", "x\r", {}, {"x"}},
        SplitCase{
            "CrSplitsBoth", "10%\r20%\r\ndone", {.splitAtCr = true}, {"10%", "20%", "", "done"}},
        SplitCase{"CrNoTrailingToken", "a\r", {.splitAtCr = true}, {"a"}},
        SplitCase{"Backspaces",
                  "  9% a\b\b 10% b\ndone",
                  {.splitAtBackspace = true},
                  {"  9% a", "", " 10% b", "done"}},
        SplitCase{"BackspaceKeepsCrRule", "x\r\by\r\n", {.splitAtBackspace = true}, {"x\r", "y"}},
        SplitCase{"NothingAtAll", "", {}, {}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(PlatformLineSplitterLimitTest, LineAtTheLimitPassesOneMoreByteFails) {
  std::vector<size_t> lengths;
  auto collect = [&](std::string_view line) { lengths.push_back(line.size()); };

  LineSplitter atLimit("stdout", {.maxBytes = 8});
  ASSERT_TRUE(atLimit.Feed("12345678\r", collect));  // the CR may still be part of CRLF
  ASSERT_TRUE(atLimit.Feed("\n", collect));
  EXPECT_EQ(lengths, std::vector<size_t>{8});

  LineSplitter overLimit("stderr", {.maxBytes = 8});
  ASSERT_TRUE(overLimit.Feed("1234", collect));
  // The count runs across Feed calls: 4 + 5 bytes with no end make a 9-byte line, one over the
  // limit, and the message names the stream given to the constructor.
  Status status = overLimit.Feed("56789", collect);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "stderr line exceeds the 8 bytes limit");
}

TEST(PlatformLineSplitterLimitTest, DefaultLimitIsOneMiBAndZeroMeansUnlimited) {
  auto ignore = [](std::string_view) {};
  std::string big(kMaxLineBytes + 1, 'x');

  LineSplitter limited("stdout", {});
  Status status = limited.Feed(big, ignore);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "stdout line exceeds the 1 MiB limit");

  LineSplitter unlimited("stdout", {.maxBytes = 0});
  size_t seen = 0;
  EXPECT_TRUE(unlimited.Feed(big + "\n", [&](std::string_view line) { seen = line.size(); }));
  EXPECT_EQ(seen, big.size());
}

}  // namespace
}  // namespace brevault::platform
