/*
 * Tests quoting of arguments for a Windows command line, first against fixed expected strings and
 * then by round trip. In the round trip, a whole line is built from a program path and arguments,
 * and a local copy of the C runtime's splitting rules must give back the same argument list. The
 * tricky inputs are quotes, backslash runs, blanks, tabs, empty strings and shell-like symbols.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_command_line.h"

namespace brevault::platform {
namespace {

// The Microsoft C runtime's reading of the arguments after the program name: 2n backslashes
// before a quote give n and the quote toggles quoting, 2n+1 give n and a literal quote, other
// backslashes are literal, blanks outside quotes separate arguments.
std::vector<std::string> SplitLikeTheRuntime(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else {
          quoted = !quoted;
        }
        // continue goes through the loop's ++i, so the quote character itself is consumed and
        // never added to the argument.
        continue;
      }
      arg.append(backslashes, '\\');
      // Backslashes at the very end of the line stay literal and end the last argument.
      if (i == line.size()) break;
      if (!quoted && (line[i] == ' ' || line[i] == '\t')) break;
      arg += line[i];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

TEST(PlatformWindowsCommandLineTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"/Apply-Image", "/Apply-Image"},
      {"C:\\Windows\\System32", "C:\\Windows\\System32"},
      {"trailing\\", "trailing\\"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted);
  }
}

TEST(PlatformWindowsCommandLineTest, TheRuntimeReadsBackEveryArgument) {
  const std::vector<std::string> args = {
      "/ApplyDir:W:\\",     "",     "x y",       "\"", "\\",          "\\\\\"", "a\\\\b c\\\\",
      "end with quote\"",   "\"\"", "\\\"a b\\", "\t", "caf\xc3\xa9", "100%",   "a&b|c<d>e^f",
      "W:\\Brevault\\x y\\"};
  std::string line = WindowsCommandLine("C:\\Program Files\\tool.exe", args);
  // The program path contains a blank, so it is quoted, and the arguments are split starting just
  // after that closing quote and its space.
  ASSERT_TRUE(line.starts_with("\"C:\\Program Files\\tool.exe\" "));
  EXPECT_EQ(SplitLikeTheRuntime(line.substr(line.find("\" ") + 2)), args);
  // With no arguments the line is the bare program name, with no trailing space.
  EXPECT_EQ(WindowsCommandLine("dism", {}), "dism");
}

}  // namespace
}  // namespace brevault::platform
