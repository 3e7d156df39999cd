/*
 * Prepares the --demo environment. It checks for root and the needed programs, makes a temporary
 * folder and points the process's data and cache homes into it. It then builds the sample ISO with
 * wimlib and makes a virtual stick image with its description for --virtual-usb. MakeDemo sets the
 * order: the checks run before anything is made, and any failure after the folder exists deletes
 * the whole tree through RemoveDemo.
 */
#include "cli/demo.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/tool_set.h"
#include "common/json.h"
#include "platform/admin.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault::cli {

namespace fs = std::filesystem;

namespace {

// 3 << 30 bytes is 3 GiB, the size the introduction text announces.
constexpr int64_t kStickBytes = int64_t{3} << 30;

// The ISO builder and what a flash runs on Linux.
constexpr const char* kDemoPrograms[] = {"genisoimage", "losetup",   "sfdisk",    "partx",
                                         "wipefs",      "mkfs.vfat", "mkfs.ntfs", "ntfs-3g"};

Status CheckDemoCanRun() {
  if (!platform::isUserAnAdmin()) {
    return Fail(
        "the demo needs root: its USB stick is a disk image attached to a loop device, which only "
        "root may attach, partition and mount (run: sudo brevault --demo)");
  }
  std::vector<std::string> missing;
  // All missing programs are collected, so one message names every one of them.
  for (const char* program : kDemoPrograms) {
    if (!platform::LookPath(program)) missing.push_back(program);
  }
  if (!missing.empty()) {
    return Fail(fmt::format("the demo needs {} on PATH (install them with scripts/install-deps.sh)",
                            fmt::join(missing, ", ")));
  }
  return Ok();
}

// A sparse image and its description, as `--virtual-usb` reads them.
Status MakeVirtualStick(const fs::path& usbDir) {
  if (Status made = platform::MakeDirs(usbDir); !made) return made;
  Json description{{"image", "demo-stick.img"},
                   {"vendor", "Brevault"},
                   {"product", "Demo Stick"},
                   {"serial", "DEMO0001"},
                   {"uniqueId", "b2e7a0de0001"}};
  if (Status written = platform::WriteFile(usbDir / "demo-stick.json", description.dump(2));
      !written) {
    return written;
  }
  // The image is created empty and then extended to kStickBytes by resize_file.
  if (Status image = platform::WriteFile(usbDir / "demo-stick.img", ""); !image) return image;
  std::error_code error;
  fs::resize_file(usbDir / "demo-stick.img", kStickBytes, error);
  if (error) return Fail("failed to size the demo stick image: " + error.message());
  return Ok();
}

Status FillDemo(const Demo& demo) {
  // Both homes are redirected first, so every call below already runs with the demo's own data and
  // cache folders.
  platform::UseDataHome((demo.home / "data").string());
  platform::UseCacheHome((demo.home / "cache").string());
  Result<fs::path> tools = PrepareToolSet();
  if (!tools) return Fail("prepare embedded deployment tools", tools.error());
  Result<fs::path> wimlib = WimlibPath();
  if (!wimlib) return Fail("failed to find wimlib-imagex", wimlib.error());
  if (Status built = BuildSampleIso(*wimlib, demo.home / "work", demo.iso); !built) return built;
  // The scratch tree is removed once the ISO exists; only the ISO, the stick and the data and
  // cache folders stay.
  if (Status removed = platform::RemoveTree(demo.home / "work"); !removed) return removed;
  if (Status stick = MakeVirtualStick(demo.usbDir); !stick) {
    return Fail("failed to make the demo USB stick", stick.error());
  }
  return Ok();
}

}  // namespace

Result<Demo> MakeDemo() {
  if (Status ready = CheckDemoCanRun(); !ready) return Fail(ready.error());
  Result<fs::path> home = platform::MakeTempDir(fs::temp_directory_path(), "brevault-demo-");
  if (!home) return Fail("failed to create the demo folder", home.error());
  // Layout: home/Windows-Demo.iso and home/usb, which holds demo-stick.json and demo-stick.img.
  Demo demo{*home, *home / "Windows-Demo.iso", *home / "usb"};
  if (Status filled = FillDemo(demo); !filled) {
    RemoveDemo(demo);
    return Fail("failed to prepare the demo", filled.error());
  }
  return demo;
}

std::string DemoIntroduction(const Demo& demo) {
  return fmt::format(
      "Brevault demo: everything lives in {} and is removed when Brevault ends.\n"
      "  Sample ISO to import: {}\n"
      "  Virtual USB stick (3 GiB): Brevault Demo Stick, image in {}",
      demo.home.string(), demo.iso.string(), demo.usbDir.string());
}

// A failed removal is ignored.
void RemoveDemo(const Demo& demo) { (void)platform::RemoveTree(demo.home); }

}  // namespace brevault::cli
