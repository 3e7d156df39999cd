/*
 * Writes the WinPE startup script to a temporary folder, then has wimlib-imagex add it as
 * /Windows/System32/startnet.cmd in images 1 and 2 of boot.wim and mark image 1 as the boot image.
 * PrepareBootImage finds the workspace's boot.wim and the tool, then hands off to
 * PrepareBootImageAt, which runs these steps in order and stops at the first failure.
 */
#include "image/boot_image.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/tool_set.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {

namespace {

// The script runs wpeinit, pauses with three pings, then tries the drive letters in order and
// starts the first deployer.exe it finds from that drive's root. powershell.exe runs only when no
// letter has one. The list has no X, and %% is how a batch file writes a loop variable.
constexpr std::string_view kStartnetScript =
    "@echo off\r\n"
    "echo Starting Brevault deployment environment...\r\n"
    "echo.\r\n"
    "wpeinit\r\n"
    "ping -n 3 127.0.0.1 > nul\r\n"
    "for %%i in (C D E F G H I J K L M N O P Q R S T U V W Y Z) do (\r\n"
    "    if exist \"%%i:\\deployer.exe\" (\r\n"
    "        echo Found deployer.exe on %%i:\r\n"
    "        %%i:\r\n"
    "        cd \\\r\n"
    "        \\deployer.exe\r\n"
    "        goto :eof\r\n"
    "    )\r\n"
    ")\r\n"
    "powershell.exe\r\n";

// Pins the length the header states, so editing the text fails to compile until both agree.
static_assert(kStartnetScript.size() == 342);

Status UpdateImage(const fs::path& wimlib, const fs::path& bootWim, const char* index,
                   const std::string& updateCommand) {
  // wimlib-imagex reads the update command from standard input.
  auto run =
      platform::RunProcess({.command = {wimlib.string(), {"update", bootWim.string(), index}},
                            .stdinText = updateCommand});
  return platform::CheckRun(run, fmt::format("wimlib-imagex update index {} failed", index),
                            {.stdoutToo = true, .evenIfEmpty = true});
}

Status SetBootIndex(const fs::path& wimlib, const fs::path& bootWim) {
  auto run = platform::RunProcess(
      {.command = {wimlib.string(), {"info", bootWim.string(), "--boot", "1"}}});
  return platform::CheckRun(run, "failed to set boot index on boot.wim", {.evenIfEmpty = true});
}

}  // namespace

std::string_view StartnetScript() { return kStartnetScript; }

std::string StartnetUpdateCommand(const fs::path& scriptPath) {
  std::string path = scriptPath.string();
  // Backslashes become forward slashes, so C:\Temp\x\startnet.cmd is written as
  // C:/Temp/x/startnet.cmd inside the quoted command.
  std::replace(path.begin(), path.end(), '\\', '/');
  return fmt::format("add \"{}\" /Windows/System32/startnet.cmd\n", path);
}

Status PrepareBootImageAt(const fs::path& bootWim, const fs::path& wimlib) {
  Result<fs::path> tempDir = platform::MakeTempDir("", "brevault-startnet-");
  if (!tempDir) return Fail("failed to create temp directory", tempDir.error());
  // Removes the temporary folder and the script on every way out, success or failure.
  platform::ScopedTreeRemoval tempRemoval(*tempDir);

  fs::path script = *tempDir / "startnet.cmd";
  if (Status written = platform::WriteFile(script, kStartnetScript, 0644); !written) {
    return Fail("failed to write startnet.cmd", written.error());
  }
  const std::string command = StartnetUpdateCommand(script);
  // Image 1 is updated before image 2. A failure in either returns at once, and the boot index is
  // left unset.
  for (const char* index : {"1", "2"}) {
    if (Status updated = UpdateImage(wimlib, bootWim, index, command); !updated) return updated;
  }
  return SetBootIndex(wimlib, bootWim);
}

Status PrepareBootImage() {
  Result<fs::path> isoDir = IsoDirectory();
  if (!isoDir) return Fail("failed to locate iso directory", isoDir.error());
  fs::path bootWim = BootWimPath(*isoDir);
  if (Result<platform::FileInfo> info = platform::Lstat(bootWim); !info) {
    return Fail("boot.wim not found", info.error());
  }
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return Fail("failed to locate wimlib-imagex", wimlib.error());
  return PrepareBootImageAt(bootWim, *wimlib);
}

}  // namespace brevault
