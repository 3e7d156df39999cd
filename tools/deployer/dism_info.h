// Talking to dism.exe as text: the argument lists the engine passes and the readers of
// `/Get-WimInfo`. Every list starts with "/English", so the output is the English the readers
// expect. The apply progress bar is read by ParseDismProgressPercent (common/dism_progress.h).
//
// Lines may end in LF or CR LF and are read trimmed; the banner ("Deployment Image Servicing and
// Management tool", "Version: ...", "Details for image : ...") and the closing "The operation
// completed successfully." are passed over. Entries are "Key : Value" (spaces around the colon
// free); keys compare exactly.
//
// `dism /English /Get-WimInfo /WimFile:D:\BV\install.wim`: one block per image, each starting
// at "Index : N"; "Name" and "Size" ("<digits with ',' '.' or ' ' grouping> bytes") are read.
//
//   Details for image : D:\BV\install.wim
//
//   Index : 1
//   Name : Windows 11 Home
//   Description : Windows 11 Home
//   Size : 15,166,087,761 bytes
//
//   Index : 2
//   Name : Windows 11 Pro
//   Description : Windows 11 Pro
//   Size : 15,400,112,514 bytes
//
//   The operation completed successfully.
//
// `dism /English /Get-WimInfo /WimFile:D:\BV\install.wim /Index:2`: one block with "Name",
// "Size", "Architecture" and "Languages :" followed by one indented language a line, the
// default one marked " (Default)".
//
//   Index : 2
//   Name : Windows 11 Pro
//   Size : 15,400,112,514 bytes
//   Architecture : x64
//   Version : 10.0.22631
//   Languages :
//           en-US (Default)
//           de-DE
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault::deployer {

struct WimImage {
  int index;
  std::string name;
  uint64_t sizeBytes;  // the applied size of the image's files
};

// Every image listed, in order. Errors: "dism listed no image", "unreadable image list from dism:
// ...".
Result<std::vector<WimImage>> ParseWimInfo(std::string_view out);

struct WimImageDetail {
  std::string name;
  std::string architecture;     // "x64", "x86", "ARM64"
  std::string defaultLanguage;  // the one marked "(Default)", else the first; "" when none
  uint64_t sizeBytes;
};

// The details of one image. Errors: "dism printed no image details", "unreadable image details
// from dism: ...".
Result<WimImageDetail> ParseWimImageDetail(std::string_view out);

// /English /Get-WimInfo /WimFile:<wim> [/Index:<n>]
std::vector<std::string> GetWimInfoArgs(const std::filesystem::path& wim, std::optional<int> index);

// /English /Apply-Image /ImageFile:<wim> /Index:<n> /ApplyDir:<dir>
std::vector<std::string> ApplyImageArgs(const std::filesystem::path& wim, int index,
                                        const std::filesystem::path& applyDir);

// /English /Image:<root> /Add-Driver /Driver:<folder> /Recurse
std::vector<std::string> AddDriverArgs(const std::filesystem::path& imageRoot,
                                       const std::filesystem::path& driverFolder);

}  // namespace brevault::deployer
