// The demo: a small Windows-like sample ISO and a 3 GiB virtual USB stick in a temporary data
// home, so the whole flow from import to a verified stick can be tried without Windows media or
// a spare stick.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brevault::cli {

struct Demo {
  std::filesystem::path home;    // everything of the demo, removed when the program ends
  std::filesystem::path iso;     // the sample ISO to import
  std::filesystem::path usbDir;  // the virtual stick's description and image
};

// Checks first (root, for the loop device; the programs the demo needs) and makes nothing when a
// check fails. Afterwards the process's data home and cache home are inside `home`. A failure
// half-way removes what was made.
Result<Demo> MakeDemo();
std::string DemoIntroduction(const Demo& demo);
void RemoveDemo(const Demo& demo);

// Writes a Windows-like installation ISO to `iso`: bootmgr, boot/, efi/, sources/install.wim
// with three editions and sources/boot.wim with two WinPE images, using `wimlib` and
// genisoimage. `work` is a scratch folder.
Status BuildSampleIso(const std::filesystem::path& wimlib, const std::filesystem::path& work,
                      const std::filesystem::path& iso);

}  // namespace brevault::cli
