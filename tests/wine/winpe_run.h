// The test side of tests/wine/winpe_chain.sh: runs the harness and reads the calls log the
// stand-ins wrote ("program arg arg", an argument with a space or a quote in double quotes with
// inner quotes doubled, then the call's detail lines indented by four spaces).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"

namespace brevault::testing {

struct WinpeCall {
  std::string program{};
  std::vector<std::string> args{};
  std::vector<std::string> detail{};  // diskpart's script, powershell's script

  // The call as one line, arguments joined by single spaces.
  std::string Line() const {
    std::string line = program;
    for (const std::string& arg : args) line += " " + arg;
    return line;
  }
};

inline std::vector<std::string> SplitCallLine(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    std::string word;
    if (line[at] != '"') {
      size_t end = line.find(' ', at);
      if (end == std::string_view::npos) end = line.size();
      words.emplace_back(line.substr(at, end - at));
      at = end;
      continue;
    }
    for (++at; at < line.size(); ++at) {
      if (line[at] != '"') {
        word += line[at];
      } else if (at + 1 < line.size() && line[at + 1] == '"') {
        word += '"';
        ++at;
      } else {
        ++at;
        break;
      }
    }
    words.push_back(word);
  }
  return words;
}

inline std::vector<WinpeCall> ParseCalls(std::string_view text) {
  std::vector<WinpeCall> calls;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("    ") && !calls.empty()) {
      calls.back().detail.emplace_back(line.substr(4));
      continue;
    }
    std::vector<std::string> words = SplitCallLine(line);
    if (words.empty()) continue;
    WinpeCall call;
    call.program = words.front();
    call.args.assign(words.begin() + 1, words.end());
    calls.push_back(std::move(call));
  }
  return calls;
}

struct WinpeRun {
  std::filesystem::path harness{};   // tests/wine/winpe_chain.sh
  std::filesystem::path prefix{};    // kept across runs
  std::filesystem::path standins{};  // the cross-built stand-ins
  std::filesystem::path work{};      // this run's own folder: calls log, disks, answers
  // Startup mode: the stick's partition trees and the letters diskpart may bring alive.
  std::filesystem::path boot{}, data{};
  std::vector<std::pair<char, std::filesystem::path>> targets{};
  std::string disks{};  // "number sizeBytes bus model letters" lines
  std::string firmware = "uefi";
  std::string fail{};
  // First-start mode: the target's Windows tree.
  std::filesystem::path setupComplete{};
  std::string answers{};
  int timeoutSeconds = 180;
};

struct WinpeOutcome {
  int exitCode = -1;
  std::string console;  // the programs' console output, Wine's messages among it
  std::string report;   // the harness's closing lines
  std::vector<WinpeCall> calls;
};

inline Result<WinpeOutcome> RunWinpe(const WinpeRun& run) {
  std::filesystem::create_directories(run.work);
  std::filesystem::path calls = run.work / "calls.log";
  std::filesystem::path answers = run.work / "answers.txt";
  WriteText(answers, run.answers);
  std::vector<std::string> args = {run.harness.string(),
                                   "--prefix",
                                   run.prefix.string(),
                                   "--standins",
                                   run.standins.string(),
                                   "--calls",
                                   calls.string(),
                                   "--answers",
                                   answers.string(),
                                   "--firmware",
                                   run.firmware,
                                   "--timeout",
                                   std::to_string(run.timeoutSeconds)};
  if (!run.setupComplete.empty()) {
    args.insert(args.end(), {"--setup-complete", run.setupComplete.string()});
  } else {
    args.insert(args.end(), {"--boot", run.boot.string(), "--data", run.data.string()});
  }
  for (const auto& [letter, folder] : run.targets) {
    args.insert(args.end(), {"--target", std::string(1, letter) + "=" + folder.string()});
  }
  if (!run.disks.empty()) {
    WriteText(run.work / "disks.txt", run.disks);
    args.insert(args.end(), {"--disks", (run.work / "disks.txt").string()});
  }
  if (!run.fail.empty()) args.insert(args.end(), {"--fail", run.fail});
  Result<platform::RunResult> ran = platform::RunProcess({.command = {"bash", args}});
  if (!ran) return Fail("failed to start the WinPE harness", ran.error());
  if (ran->status.code == 125) return Fail("the WinPE harness could not set up: " + ran->err);
  return WinpeOutcome{ran->status.code, ran->out, ran->err, ParseCalls(ReadText(calls))};
}

}  // namespace brevault::testing
