// The engine's log: every line goes to the console and, once the data partition is known, to a
// file in its Logs folder, rewritten whole after each line so a power cut keeps what was said.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "engine_system.h"

namespace brevault::deployer {

class RunLog {
 public:
  explicit RunLog(const EngineSystem& system) : system_(system) {}

  // From now on lines go to `file` too; what was said before is written first.
  Status Open(const std::filesystem::path& file);
  // Console and file.
  void Line(std::string_view text);
  // The file only: tool output the technician does not need to read on the screen.
  void Detail(std::string_view text);
  // The console only: progress that would flood the file.
  void Progress(std::string_view text) const { system_.print(text); }

  const std::filesystem::path& file() const { return file_; }

 private:
  void Append(std::string_view text);

  const EngineSystem& system_;
  std::filesystem::path file_;
  std::string text_;
  bool writeFailed_ = false;
};

// "deployer-20261217-143005.log".
std::string LogFileName(std::string_view prefix, std::chrono::system_clock::time_point time);

}  // namespace brevault::deployer
