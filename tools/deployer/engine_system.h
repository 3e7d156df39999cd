// What the engine asks of the machine it runs on. The Windows program binds these to the
// platform layer; the tests bind them to folders and canned tool output.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "diskpart.h"
#include "platform/process.h"

namespace brevault::deployer {

// A volume with a drive letter, as WinPE shows it.
struct Volume {
  char letter = 0;
  std::string label;
  std::filesystem::path root;     // "D:\"
  std::optional<int> diskNumber;  // when the system tells which disk holds it
};

struct EngineSystem {
  std::function<Result<std::vector<Volume>>()> listVolumes;
  std::function<Result<Firmware>()> readFirmware;
  // Every WinPE tool and installer is started through this.
  std::function<Result<platform::RunResult>(const platform::RunOptions&)> run;
  // One line the technician typed; unset at the end of the input.
  std::function<std::optional<std::string>()> readLine;
  // One line for the console.
  std::function<void(std::string_view)> print;
  // The root folder of a drive letter ("W:\").
  std::function<std::filesystem::path(char)> letterRoot;
  std::function<std::chrono::system_clock::time_point()> now;
  std::filesystem::path startFolder;  // the folder the startup script started us in
  std::filesystem::path enginePath;   // this program's own file, copied into the installed system
};

}  // namespace brevault::deployer
