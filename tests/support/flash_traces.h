// What a flash process left on the machine (its mounts, mount folders and the loop device of its
// stick image), and a child process held still at a chosen moment (SIGSTOP) while a test looks
// or changes the stick under it.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"

namespace brevault::testing {

// The state letter of /proc/<pid>/stat ('T' once stopped).
inline char ProcessState(long pid) {
  std::string stat = ReadText(fmt::format("/proc/{}/stat", pid));
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Stops `pid` and waits until the kernel shows it stopped.
inline bool StopProcess(long pid) {
  ::kill(static_cast<pid_t>(pid), SIGSTOP);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcessState(pid) != 'T') {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct FlashTraces {
  std::vector<std::string> mounts;   // mount points of its mount folders
  std::vector<std::string> folders;  // its mount folders
  std::string loops;                 // losetup -j of the stick image
  bool operator==(const FlashTraces&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const FlashTraces& traces) {
  return os << "mounts " << ::testing::PrintToString(traces.mounts) << ", folders "
            << ::testing::PrintToString(traces.folders) << ", loops \"" << traces.loops << "\"";
}

// The traces of flash process `pid`, whose temporary folder is `tempFolder`, on `image`.
inline FlashTraces TracesOfFlash(long pid, const std::filesystem::path& tempFolder,
                                 const std::filesystem::path& image) {
  std::string prefix = fmt::format("brevault-usb-{}-", pid);
  FlashTraces traces;
  std::istringstream mountinfo(ReadText("/proc/self/mountinfo"));
  for (std::string line; std::getline(mountinfo, line);) {
    std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() > 4 && fields[4].find(prefix) != std::string_view::npos) {
      traces.mounts.emplace_back(fields[4]);
    }
  }
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(tempFolder)) {
    if (entry.path().filename().string().starts_with(prefix)) {
      traces.folders.push_back(entry.path().string());
    }
  }
  std::sort(traces.folders.begin(), traces.folders.end());
  Result<platform::RunResult> loops =
      platform::RunProcess({.command = {"losetup", {"-j", image.string()}}});
  traces.loops = loops ? std::string(TrimSpace(loops->out)) : loops.error().message();
  return traces;
}

}  // namespace brevault::testing
