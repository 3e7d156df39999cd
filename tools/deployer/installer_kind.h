// Recognising an installer by its bytes and the command line that runs it without questions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault::deployer {

enum class InstallerKind { kMsi, kMsix, kInnoSetup, kNsis, kWixBurn, kUnknown };

// "MSI", "MSIX", "Inno Setup", "NSIS", "WiX Burn", "unknown".
std::string_view InstallerKindName(InstallerKind kind);

// Installers can be gigabytes: only this much of the start of a file is read.
inline constexpr size_t kInstallerScanBytes = 4 * 1024 * 1024;

// The kind of `file` from its first kInstallerScanBytes bytes: an OLE compound file is MSI; a ZIP
// file named .msix, .msixbundle, .appx or .appxbundle is MSIX; a PE file with a ".wixburn"
// section is a WiX Burn bundle, else one whose head carries the Inno Setup or NSIS loader's
// marker (as text or UTF-16LE) is of that kind. Anything else is kUnknown. Errors name the file.
Result<InstallerKind> DetectInstallerKind(const std::filesystem::path& file);

struct InstallCommand {
  std::string program;
  std::vector<std::string> args;
};

// The program and arguments that install `installer` of `kind` silently without restarting,
// logging to `logFile` where the kind can (NSIS cannot). Paths are UTF-8 in the system's form
// (back-slashes on Windows). kUnknown is an error naming the file.
Result<InstallCommand> SilentInstallCommand(InstallerKind kind,
                                            const std::filesystem::path& installer,
                                            const std::filesystem::path& logFile);

// Whether an installer's exit code means it installed.
bool IsSuccessExitCode(int code);

}  // namespace brevault::deployer
