/*
 * Builds the first-start command script and the two paths below a Windows volume's root where it
 * and the answer file go. The script's paths are built from kRunFolderName and kRunListName, which
 * name the run folder and task list.
 */
#include "installed_system.h"

#include <fmt/format.h>

namespace brevault::deployer {

std::string SetupCompleteScript() {
  // {0} is the run folder and {1} the task list, so the engine line reads
  // "%SystemDrive%\Brevault\deployer.exe" --run-tasks "%SystemDrive%\Brevault\tasks.json"; lines
  // end in CR LF for cmd.exe.
  return fmt::format(
      "@echo off\r\n"
      "rem Written by the Brevault deployment engine; Windows runs it once.\r\n"
      "del /f /q \"%WINDIR%\\Panther\\unattend.xml\" >nul 2>&1\r\n"
      "del /f /q \"%WINDIR%\\Panther\\Unattend\\unattend.xml\" >nul 2>&1\r\n"
      "\"%SystemDrive%\\{0}\\deployer.exe\" --run-tasks \"%SystemDrive%\\{0}\\{1}\"\r\n"
      "rd /s /q \"%SystemDrive%\\{0}\\Software\" >nul 2>&1\r\n"
      "rd /s /q \"%SystemDrive%\\{0}\\Scripts\" >nul 2>&1\r\n"
      "exit /b 0\r\n",
      kRunFolderName, kRunListName);
}

std::filesystem::path UnattendPath(const std::filesystem::path& windowsRoot) {
  return windowsRoot / "Windows" / "Panther" / "unattend.xml";
}

std::filesystem::path SetupCompletePath(const std::filesystem::path& windowsRoot) {
  return windowsRoot / "Windows" / "Setup" / "Scripts" / "SetupComplete.cmd";
}

}  // namespace brevault::deployer
