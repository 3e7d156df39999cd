// Preparing the extracted boot.wim: a WinPE startup script that finds and starts deployer.exe,
// written into images 1 and 2, and image 1 marked as the one to boot.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

// The 342-byte startnet.cmd (CR LF line ends) that launches the deployment engine.
std::string_view StartnetScript();

// The wimlib-imagex update command that puts `scriptPath` in place of startnet.cmd.
std::string StartnetUpdateCommand(const std::filesystem::path& scriptPath);

// Works on data root/iso/sources/boot.wim with the carried wimlib-imagex.
Status PrepareBootImage();

// The same on a given boot image and tool, for tests.
Status PrepareBootImageAt(const std::filesystem::path& bootWim,
                          const std::filesystem::path& wimlib);

}  // namespace brevault
