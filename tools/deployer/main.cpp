// The deployment engine, started by the WinPE startup script from the root of the stick's boot
// partition (first mode), or by the installed Windows with --run-tasks (second mode).
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "deployment.h"
#include "engine_system.h"
#include "platform/console.h"
#include "platform/current_process.h"
#include "platform/drive_letters.h"
#include "platform/firmware.h"
#include "platform/process.h"
#include "task_runner.h"

namespace {

using namespace brevault;
using namespace brevault::deployer;

// Copies each platform letter volume into the engine's Volume record field by field; a listing
// error is passed on unchanged.
Result<std::vector<Volume>> ListVolumes() {
  Result<std::vector<platform::LetterVolume>> letters = platform::ListLetterVolumes();
  if (!letters) return Fail(letters.error());
  std::vector<Volume> volumes;
  for (const platform::LetterVolume& letter : *letters) {
    volumes.push_back({letter.letter, letter.label, letter.root, letter.diskNumber});
  }
  return volumes;
}

Result<Firmware> ReadFirmware() {
  Result<platform::FirmwareType> type = platform::ReadFirmwareType();
  if (!type) return Fail(type.error());
  // Any firmware type other than UEFI is reported as BIOS.
  return *type == platform::FirmwareType::kUefi ? Firmware::kUefi : Firmware::kBios;
}

std::optional<std::string> ReadConsoleLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // A CR left by CR LF input is dropped so typed answers compare exactly.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void PrintLine(std::string_view text) {
  // fwrite writes the view's bytes as given, since a string_view need not end in NUL; the flush
  // shows each line at once.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// The start folder and this program's path are read once, up front; either failure stops the
// engine before any mode runs.
Result<EngineSystem> MachineSystem() {
  std::error_code error;
  std::filesystem::path start = std::filesystem::current_path(error);
  if (error) return Fail("failed to read the current folder: " + error.message());
  Result<std::filesystem::path> self = platform::CurrentExecutablePath();
  if (!self) return Fail("failed to find this program's file", self.error());
  // Binds each EngineSystem hook to the live machine; letterRoot builds "W:\" from 'W' without
  // asking the system.
  return EngineSystem{
      .listVolumes = ListVolumes,
      .readFirmware = ReadFirmware,
      .run = [](const platform::RunOptions& options) { return platform::RunProcess(options); },
      .readLine = ReadConsoleLine,
      .print = PrintLine,
      .letterRoot =
          [](char letter) { return std::filesystem::path(std::string(1, letter) + ":\\"); },
      .now = [] { return std::chrono::system_clock::now(); },
      .startFolder = start,
      .enginePath = *self,
  };
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareConsole();
  // argv[1] is read only when present; with no argument the empty view leads to the first mode.
  std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--version") {
    std::printf("deployer %s\n", BREVAULT_VERSION);
    return 0;
  }
  bool runTasks = argc == 3 && first == "--run-tasks";
  // Any other argument count, or a first argument other than the two flags, prints the usage and
  // exits with 2 before the machine is probed.
  if (argc != 1 && !runTasks) {
    std::fprintf(stderr, "usage: deployer [--version | --run-tasks TASKS.JSON]\n");
    return 2;
  }
  Result<EngineSystem> system = MachineSystem();
  if (!system) {
    std::fprintf(stderr, "deployer: %s\n", system.error().message().c_str());
    return 1;
  }
  // argv[2] is the task list path given after --run-tasks.
  if (runTasks) return RunInstalledTasks(*system, argv[2]);
  return RunDeployment(*system);
}
