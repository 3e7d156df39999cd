// The demo's sample ISO, laid out like Microsoft's installation media at a few megabytes.
#include <fmt/format.h>

#include <iterator>

#include "cli/demo.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault::cli {

namespace fs = std::filesystem;

namespace {

// The display name and the EditionID image property of one sample edition.
struct Edition {
  const char* name;
  const char* editionId;
};

// Order sets the image numbers: Home is captured first and becomes image 1, then Pro becomes 2 and
// Education 3.
constexpr Edition kEditions[] = {{"Windows 11 Home", "Core"},
                                 {"Windows 11 Pro", "Professional"},
                                 {"Windows 11 Education", "Education"}};

// The error names only the program's file name, not its full path.
Status Run(const std::string& program, std::vector<std::string> args) {
  return platform::CheckRun(platform::RunProcess({.command = {program, std::move(args)}}),
                            "failed to run " + fs::path(program).filename().string());
}

// Parent folders are made for each file; the loop stops at the first failure and leaves the files
// already written.
Status WriteFiles(const fs::path& root,
                  std::initializer_list<std::pair<const char*, std::string>> files) {
  for (const auto& [relative, content] : files) {
    fs::path path = root / relative;
    if (Status made = platform::MakeDirs(path.parent_path()); !made) return made;
    if (Status written = platform::WriteFile(path, content); !written) return written;
  }
  return Ok();
}

Status AddEdition(const fs::path& wimlib, const fs::path& work, const fs::path& wim,
                  const Edition& edition, bool first) {
  // Each edition gets its own source tree under work/editions/<EditionID>.
  fs::path tree = work / "editions" / edition.editionId;
  std::string name = edition.name;
  if (Status files = WriteFiles(tree, {{"Windows/System32/edition.txt", name + "\r\n"},
                                       {"Windows/System32/ntoskrnl.exe", "MZ demo kernel\r\n"},
                                       {"Users/Public/readme.txt", "demo\r\n"}});
      !files) {
    return files;
  }
  // "capture" creates the WIM and "append" adds an image to it; the name is given twice, as the
  // image name and as its description.
  std::vector<std::string> args = {first ? "capture" : "append", tree.string(), wim.string(), name,
                                   name};
  // Each property goes into its own --image-property argument pair, which sets it in the image's
  // metadata.
  for (std::string property :
       {"DISPLAYNAME=" + name, std::string("WINDOWS/EDITIONID=") + edition.editionId,
        std::string("WINDOWS/ARCH=9"),
        std::string("WINDOWS/PRODUCTNAME=Microsoft Windows Operating System"),
        std::string("WINDOWS/VERSION/MAJOR=10"), std::string("WINDOWS/VERSION/MINOR=0"),
        std::string("WINDOWS/VERSION/BUILD=22631"), std::string("WINDOWS/VERSION/SPBUILD=2861")}) {
    args.push_back("--image-property");
    args.push_back(property);
  }
  return Run(wimlib.string(), args);
}

// Image 1 is WinPE, image 2 Setup and the boot image, as on Microsoft's media.
Status MakeBootWim(const fs::path& wimlib, const fs::path& work, const fs::path& wim) {
  // The loop runs twice: image 1 is captured, which creates boot.wim, and image 2 is appended to
  // it.
  for (int image = 1; image <= 2; ++image) {
    fs::path tree = work / "winpe" / std::to_string(image);
    if (Status files =
            WriteFiles(tree, {{"Windows/System32/startnet.cmd", "wpeinit\r\n"},
                              {"Windows/System32/winpeshl.ini",
                               "[LaunchApps]\r\n%SYSTEMDRIVE%\\sources\\setup.exe\r\n"}});
        !files) {
      return files;
    }
    std::vector<std::string> args = {
        image == 1 ? "capture" : "append",
        tree.string(),
        wim.string(),
        image == 1 ? "Microsoft Windows PE (amd64)" : "Microsoft Windows Setup (amd64)",
        "--image-property",
        "WINDOWS/ARCH=9"};
    // --boot marks image 2 as the WIM's bootable image.
    if (image == 2) args.push_back("--boot");
    if (Status ran = Run(wimlib.string(), args); !ran) return ran;
  }
  return Ok();
}

}  // namespace

Status BuildSampleIso(const fs::path& wimlib, const fs::path& work, const fs::path& iso) {
  fs::path media = work / "media";
  // The two boot images are written as zero-filled files of 2048 and 4096 bytes, so genisoimage's
  // -b and -e have files to point at.
  if (Status files = WriteFiles(media, {{"bootmgr", "demo bootmgr\r\n"},
                                        {"bootmgr.efi", "demo bootmgr.efi\r\n"},
                                        {"boot/etfsboot.com", std::string(2048, '\0')},
                                        {"boot/bcd", "demo BCD store\r\n"},
                                        {"boot/fonts/segmono_boot.ttf", "demo font\r\n"},
                                        {"efi/boot/bootx64.efi", "MZ demo boot loader\r\n"},
                                        {"efi/microsoft/boot/efisys.bin", std::string(4096, '\0')},
                                        {"efi/microsoft/boot/bcd", "demo BCD store\r\n"},
                                        {"setup.exe", "MZ demo setup\r\n"},
                                        {"sources/setup.exe", "MZ demo sources setup\r\n"}});
      !files) {
    return Fail("failed to write the sample media", files.error());
  }
  // Only the first edition (i == 0) is captured; the others are appended to the same install.wim.
  for (size_t i = 0; i < std::size(kEditions); ++i) {
    if (Status added =
            AddEdition(wimlib, work, media / "sources" / "install.wim", kEditions[i], i == 0);
        !added) {
      return added;
    }
  }
  if (Status boot = MakeBootWim(wimlib, work, media / "sources" / "boot.wim"); !boot) return boot;
  // -udf with -iso-level 3 and -allow-limited-size allows large files, and -J, -joliet-long and -r
  // add Joliet and Rock Ridge names. -b makes a no-emulation BIOS boot entry, and
  // -eltorito-alt-boot with -e adds a second one for EFI. The boot paths are relative to the media
  // folder.
  return Run("genisoimage", {"-quiet",
                             "-udf",
                             "-allow-limited-size",
                             "-iso-level",
                             "3",
                             "-J",
                             "-joliet-long",
                             "-r",
                             "-V",
                             "BREVAULT_DEMO",
                             "-b",
                             "boot/etfsboot.com",
                             "-no-emul-boot",
                             "-boot-load-size",
                             "8",
                             "-hide",
                             "boot.catalog",
                             "-eltorito-alt-boot",
                             "-e",
                             "efi/microsoft/boot/efisys.bin",
                             "-no-emul-boot",
                             "-o",
                             iso.string(),
                             media.string()});
}

}  // namespace brevault::cli
