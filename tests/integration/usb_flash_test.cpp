// A whole flash onto a virtual USB stick with the real tools (as root): the fixture ISO is
// imported, extracted and an edition chosen; the stick is partitioned, formatted, filled and
// flushed. The test then reads the stick back read-only and checks the partition table, the
// labels, every file of the layout byte for byte and the progress events; finally it boots the
// stick image under UEFI firmware.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/tool_set.h"
#include "common/crypto.h"
#include "image/editions.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "library/scripts.h"
#include "library/templates.h"
#include "platform/admin.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"
#include "support/event_log.h"
#include "support/stick_reader.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "usb/run_record.h"
#include "usb/size_format.h"
#include "usb/verify.h"
#include "usb/verify_layout.h"

namespace brevault {
namespace {

// The mount folders of this process's flashes; tests beside it may have their own mounted.
std::string OwnMountFolderPrefix() { return fmt::format("brevault-usb-{}-", ::getpid()); }

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadText;
using testing::SnapshotTree;
using testing::StickReader;
using testing::WriteText;

const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";
const std::string kSource = BREVAULT_SOURCE_DIR;

Result<platform::RunResult> RunTool(std::string program, std::vector<std::string> args) {
  return platform::RunProcess({.command = {std::move(program), std::move(args)}});
}

std::string Output(std::string program, std::vector<std::string> args) {
  Result<platform::RunResult> run = RunTool(program, args);
  Status ok = platform::CheckRun(run, program);
  EXPECT_TRUE(ok) << ok.error().message();
  return ok ? run->out : "";
}

struct MbrEntry {
  int status, type;
  uint32_t start, sectors;
};

MbrEntry ReadMbrEntry(const std::string& sector, int index) {
  auto byte = [&](size_t at) { return static_cast<unsigned char>(sector[at]); };
  size_t at = 446 + 16 * index;
  auto u32 = [&](size_t o) {
    return byte(at + o) | byte(at + o + 1) << 8 | byte(at + o + 2) << 16 |
           static_cast<uint32_t>(byte(at + o + 3)) << 24;
  };
  return {byte(at), byte(at + 4), u32(8), u32(12)};
}

// A snapshot with file contents as their SHA-256, so a difference prints short.
testing::DiskSnapshot Hashed(testing::DiskSnapshot tree) {
  for (auto& [path, what] : tree) {
    if (what.starts_with("file:")) what = "file:" + HexLower(Sha256(what.substr(5)));
  }
  return tree;
}

// A hashed snapshot without what a file system adds on its own (fusefat shows the label as a
// file).
testing::DiskSnapshot Tree(const fs::path& root) {
  testing::DiskSnapshot tree = Hashed(SnapshotTree(root));
  std::erase_if(tree, [](const auto& entry) {
    return entry.first == "System Volume Information" ||
           entry.first.starts_with("System Volume Information/") || entry.first == "BREVAULT" ||
           entry.first == "Brevault";
  });
  return tree;
}

class UsbFlashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || !testing::DiskToolsPresent()) {
      GTEST_SKIP() << "needs root and the disk tools";
    }
    Result<platform::RunResult> built =
        RunTool("sh", {kSource + "/tests/fixtures/make_windows_iso.sh", kFixtures.string()});
    ASSERT_TRUE(platform::CheckRun(built, "fixtures"));
    Result<std::string> imported = ImportIso(app_, (kFixtures / "windows.iso").string());
    ASSERT_TRUE(imported) << imported.error().message();
    ASSERT_TRUE(ExtractIso(app_, *imported));
    ASSERT_TRUE(SelectWimImage(app_, 2));
  }

  // Two templates, a script with assets, a downloaded package with its record, and a WinPE
  // driver folder.
  void FillLibrary() {
    fs::path asset = scratch_.path() / "printer.inf";
    WriteText(asset, "[Version]\r\n");
    Result<Script> script =
        SaveScript(app_, "", "Add Printer", false, "Write-Host 'printer'",
                   {{"printer.inf", "custom/Add Printer/drivers/printer.inf", asset.string()}});
    ASSERT_TRUE(script) << script.error().message();
    scriptId_ = script->id;
    fs::path softwares = home_.root() / "Softwares";
    std::string installer(5 << 20, 'i');  // large enough to take the cache-bypassing path
    WriteText(softwares / "Vendor.App" / "1.0" / "setup.exe", installer);
    WriteText(softwares / "downloaded.json",
              Json::array({{{"packageId", "Vendor.App"},
                            {"name", "App"},
                            {"version", "1.0"},
                            {"status", "completed"},
                            {"installerHash", HexUpper(Sha256(installer))},
                            {"installerPath", "Vendor.App/1.0/setup.exe"}}})
                  .dump());
    Status office =
        CreateTemplate(app_, "Office", std::vector<Account>{{"admin", "s3cret", "Administrator"}},
                       {{"script", "", scriptId_}, {"software", "Vendor.App", ""}}, true);
    ASSERT_TRUE(office) << office.error().message();
    ASSERT_TRUE(CreateTemplate(app_, "Lab & Co", std::nullopt, {}, false));
    WriteText(home_.root() / "PEDrivers" / "Dell" / "net" / "net.inf", "[Version]\r\n");
    WriteText(home_.root() / "PEDrivers" / "Dell" / "net" / "net.sys", std::string(4096, 's'));
  }

  testing::ScopedDataHome home_;
  testing::TempDir scratch_;
  App app_;
  std::string scriptId_;
};

// The distinct (stage, message) steps of the events, ticks and rising progress folded into one.
std::vector<std::string> Steps(const std::vector<Json>& events) {
  std::vector<std::string> steps;
  for (const Json& event : events) {
    std::string message = event["message"].get<std::string>();
    std::string stage = event["stage"].get<std::string>();
    if (message.find(" of ") != std::string::npos) message = "<progress>";
    std::string step = stage + ": " + message;
    if (steps.empty() || steps.back() != step) steps.push_back(step);
  }
  return steps;
}

// The mismatches as "kind path" lines, for short failure output.
std::vector<std::string> Lines(const VerifyResult& result) {
  std::vector<std::string> lines;
  for (const VerifyMismatch& mismatch : result.mismatches) {
    lines.push_back(mismatch.kind + " " + mismatch.path);
  }
  return lines;
}

// The offset of the only copy of `needle` in the data extents of a sparse image; -1 when there
// is none or more than one.
int64_t FindOnlyCopy(const fs::path& image, const std::string& needle) {
  int fd = ::open(image.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<int64_t> found;
  std::string chunk(8 << 20, '\0');
  off_t size = ::lseek(fd, 0, SEEK_END);
  for (off_t data = ::lseek(fd, 0, SEEK_DATA); data >= 0 && data < size;
       data = ::lseek(fd, data, SEEK_DATA)) {
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    for (off_t at = data; at < hole; at += chunk.size() - needle.size()) {
      ssize_t got = ::pread(fd, chunk.data(), std::min<off_t>(chunk.size(), hole - at), at);
      if (got <= 0) break;
      std::string_view window(chunk.data(), got);
      for (size_t hit = window.find(needle); hit != std::string_view::npos;
           hit = window.find(needle, hit + 1)) {
        if (found.empty() || found.back() != at + static_cast<off_t>(hit))
          found.push_back(at + hit);
      }
      if (at + got >= hole) break;
    }
    data = hole;
  }
  ::close(fd);
  return found.size() == 1 ? found.front() : -1;
}

void FlipByte(const fs::path& image, int64_t offset) {
  int fd = ::open(image.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, offset), 1);
  byte = static_cast<char>(byte ^ 0xff);
  ASSERT_EQ(::pwrite(fd, &byte, 1, offset), 1);
  ::close(fd);
}

void PokeByte(const fs::path& image, int64_t offset, unsigned char value) {
  int fd = ::open(image.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &value, 1, offset), 1);
  ::close(fd);
}

// Runs `program <partition> args...` on the image attached writable, its file systems unmounted
// (fatlabel, ntfslabel).
void OnPartition(const fs::path& image, int number, std::string program,
                 std::vector<std::string> args) {
  std::string loop = Output("losetup", {"--find", "--show", image.string()});
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  ASSERT_FALSE(loop.empty());
  Output("partx", {"-a", loop});
  args.insert(args.begin(), loop + "p" + std::to_string(number));
  Output(program, args);
  Output("partx", {"-d", loop});
  Output("losetup", {"-d", loop});
}

// The mismatches as "path: kind" lines.
std::vector<std::string> Differences(const VerifyResult& result) {
  std::vector<std::string> lines;
  for (const VerifyMismatch& mismatch : result.mismatches) {
    lines.push_back(mismatch.path + ": " + mismatch.kind);
  }
  return lines;
}

TEST_F(UsbFlashTest, FlashesAVirtualStickThatBoots) {
  FillLibrary();
  fs::path usbDir = scratch_.path() / "usb";
  fs::path image = testing::AddVirtualStick(usbDir, {.uniqueId = "0123abcd"});
  app_.usb.virtualUsbDir = usbDir;
  testing::EventLog events;
  Result<std::vector<USBDriveInfo>> drives = ListUsbDrives(app_);
  ASSERT_TRUE(drives && drives->size() == 1);

  Status flashed = FlashUSB(app_, drives->front(), {"Office", "Lab & Co"});
  ASSERT_TRUE(flashed) << flashed.error().message();

  std::vector<Json> progress = events.Named("flash-progress");
  std::string installSize = usb::FormatSize(
      static_cast<int64_t>(fs::file_size(home_.root() / "iso" / "sources" / "install.wim")));
  EXPECT_EQ(
      Steps(progress),
      (std::vector<std::string>{
          "Verifying drive: Verifying the selected USB drive is still connected",
          "Verifying drive: Drive identity confirmed for Brevault Virtual Stick (3 GB)",
          "Verifying drive: Drive verification complete",
          "Partitioning drive: Wiping the existing partition layout and creating an MBR disk",
          "Partitioning drive: Creating partitions and formatting...",
          "Partitioning drive: Waiting for partitions to become ready...",
          "Partitioning drive: Verifying NTFS partition mount...",
          "Partitioning drive: Drive partitioned successfully",
          "Preparing folders: Creating deployment folders on the NTFS partition",
          "Preparing folders: Created BV directory",
          "Preparing folders: Created Drivers directory",
          "Preparing folders: Created Logs directory",
          "Making Brevault USB bootable: Making Brevault USB drive bootable",
          "Making Brevault USB bootable: Copying bootable files (" + installSize + ") to USB...",
          "Making Brevault USB bootable: <progress>",
          "Making Brevault USB bootable: Bootable files copied to BV folder",
          "Copying software: Scanning software files...",
          "Copying software: <progress>",
          "Copying software: Softwares copied to the USB",
          "Copying WinPE drivers: Scanning WinPE driver files...",
          "Copying WinPE drivers: <progress>",
          "Copying WinPE drivers: WinPE driver data copied to the USB",
          "Copying templates: Copying selected deployment templates to the USB",
          "Copying templates: Selected deployment templates copied to the USB",
          "Copying boot files: Copying bootable files to boot partition...",
          "Copying boot files: <progress>",
          "Copying boot files: Copying bootmgr to boot partition...",
          "Copying boot files: Copying boot/ folder to boot partition...",
          "Copying boot files: Copying efi/ folder to boot partition...",
          "Copying boot files: Copying deployer.exe to boot partition...",
          "Copying boot files: Boot files ready on FAT32 partition",
          "Finalizing USB: Flushing data to USB drive...",
          "Finalizing USB: Flushing boot partition to USB drive...",
          "Complete: USB partitioned and deployment files staged",
      }));
  // Nothing of the flash is left mounted or attached.
  EXPECT_EQ(ReadText("/proc/self/mountinfo").find(OwnMountFolderPrefix()), std::string::npos);
  EXPECT_EQ(Output("losetup", {"-j", image.string()}), "");

  // The partition table: 2048 MiB FAT32 (LBA) active, then NTFS for the rest.
  std::string mbr = ReadText(image).substr(0, 512);
  MbrEntry boot = ReadMbrEntry(mbr, 0), data = ReadMbrEntry(mbr, 1);
  EXPECT_EQ(boot.status, 0x80);
  EXPECT_EQ(boot.type, 0x0c);
  EXPECT_EQ(boot.sectors, 2048u * 2048u);
  EXPECT_EQ(data.status, 0x00);
  EXPECT_EQ(data.type, 0x07);
  EXPECT_EQ(data.start, boot.start + boot.sectors);
  EXPECT_EQ(uint64_t(data.start + data.sectors) * 512, uint64_t(3) << 30);

  fs::path iso = home_.root() / "iso";
  int64_t layoutFiles = 0;
  {
    StickReader stick(image);
    EXPECT_EQ(stick.Label(1), "Brevault");
    EXPECT_EQ(stick.Label(2), "Brevault Extra");

    testing::DiskSnapshot expectedBoot;
    for (const auto& [path, what] : SnapshotTree(iso / "boot")) expectedBoot["boot/" + path] = what;
    for (const auto& [path, what] : SnapshotTree(iso / "efi")) expectedBoot["efi/" + path] = what;
    expectedBoot["boot"] = expectedBoot["efi"] = expectedBoot["sources"] = "dir";
    expectedBoot["sources/boot.wim"] = "file:" + ReadText(iso / "sources" / "boot.wim");
    expectedBoot["bootmgr"] = "file:" + ReadText(iso / "bootmgr");
    Result<fs::path> deployer = DeployerPath();
    ASSERT_TRUE(deployer);
    expectedBoot["deployer.exe"] = "file:" + ReadText(*deployer);
    EXPECT_EQ(Tree(stick.boot()), Hashed(expectedBoot));

    testing::DiskSnapshot expectedData;
    for (const auto& [path, what] : SnapshotTree(home_.root() / "Softwares")) {
      expectedData["Softwares/" + path] = what;
    }
    for (const auto& [path, what] : SnapshotTree(home_.root() / "PEDrivers")) {
      expectedData["PEDrivers/" + path] = what;
    }
    for (const char* folder : {"BV", "Drivers", "Logs", "Softwares", "PEDrivers", "templates"}) {
      expectedData[folder] = "dir";
    }
    expectedData["BV/install.wim"] = "file:" + ReadText(iso / "sources" / "install.wim");
    // The stored templates are already in their canonical media form.
    expectedData["templates/Office.json"] =
        "file:" + ReadText(home_.root() / "templates" / "Office.json");
    expectedData["templates/Lab & Co.json"] =
        "file:" + ReadText(home_.root() / "templates" / "Lab & Co.json");
    EXPECT_EQ(Tree(stick.data()), Hashed(expectedData));
    EXPECT_NE(ReadText(stick.data() / "templates" / "Lab & Co.json").find("\\u0026"),
              std::string::npos);
    for (const auto* tree : {&expectedBoot, &expectedData}) {
      for (const auto& [path, what] : *tree) layoutFiles += what.starts_with("file:");
    }
  }

  // Read back, the fresh stick matches its sources, and nothing stays mounted or attached.
  const std::vector<std::string> names = {"Office", "Lab & Co"};
  Result<VerifyResult> verified = VerifyUSB(app_, drives->front(), names);
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(Lines(*verified), std::vector<std::string>{});
  EXPECT_EQ(verified->filesChecked, layoutFiles);
  EXPECT_GE(verified->bytesRead,
            static_cast<int64_t>(fs::file_size(iso / "sources" / "install.wim")));
  std::vector<std::string> stages;
  int lastPercent = 0;
  for (const Json& event : events.Named("verify-progress")) {
    std::string stage = event["stage"].get<std::string>();
    if (stages.empty() || stages.back() != stage) stages.push_back(stage);
    EXPECT_GE(event["percent"].get<int>(), lastPercent);
    lastPercent = event["percent"].get<int>();
  }
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Verifying drive", "Checking partitions",
                                      "Mounting partitions", "Comparing files", "Complete"}));
  EXPECT_EQ(lastPercent, 100);
  // A window opened now finds the flash and its read-back, in that order, and what it found.
  FlashStatus status = GetFlashStatus(app_);
  ASSERT_TRUE(status.flash && status.verify);
  EXPECT_EQ(status.flash->state, "completed");
  EXPECT_EQ(status.flash->stage, "Complete");
  EXPECT_EQ(status.flash->percent, 100);
  EXPECT_EQ(status.verify->number, status.flash->number + 1);
  EXPECT_EQ(status.verify->state, "completed");
  ASSERT_TRUE(status.verify->verification);
  EXPECT_EQ(status.verify->verification->filesChecked, layoutFiles);
  EXPECT_EQ(events.Named("flash:finished").size(), 1u);
  EXPECT_EQ(events.Named("verify:finished").back(), Json(*status.verify));
  EXPECT_EQ(ReadText("/proc/self/mountinfo").find(OwnMountFolderPrefix()), std::string::npos);
  EXPECT_EQ(Output("losetup", {"-j", image.string()}), "");

  // The script list rewritten on the stick behind the program's back (the engine itself runs
  // under Wine in its own test).
  {
    StickReader stick(image, true);
    WriteText(stick.data() / "Softwares" / "scripts.json", R"({"scripts": []})");
  }

  // One byte of the install image changed on the medium behind the program's back: the
  // read-back names it beside the script list changed above.
  std::string wim = ReadText(iso / "sources" / "install.wim");
  size_t at = wim.size() / 2 / 4096 * 4096 + 512;
  ASSERT_GT(wim.size(), at + 64);
  int64_t offset = FindOnlyCopy(image, wim.substr(at, 64));
  ASSERT_GE(offset, 0);
  FlipByte(image, offset + 7);
  verified = VerifyUSB(app_, drives->front(), names);
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(Lines(*verified), (std::vector<std::string>{"different BV/install.wim",
                                                        "different Softwares/scripts.json"}));
  std::optional<VerifyResult> reported = GetFlashStatus(app_).verify->verification;
  ASSERT_TRUE(reported);
  EXPECT_EQ(Lines(*reported), Lines(*verified));

  // A stick that is gone fails in one line and changes nothing in the data home.
  testing::DiskSnapshot home = Hashed(SnapshotTree(home_.root()));
  fs::rename(image, image.string() + ".away");
  Result<VerifyResult> gone = VerifyUSB(app_, drives->front(), names);
  fs::rename(image.string() + ".away", image);
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error().message(), HasSubstr("drive verification failed: "));
  EXPECT_EQ(gone.error().message().find('\n'), std::string::npos);
  EXPECT_EQ(Hashed(SnapshotTree(home_.root())), home);

  // The stick boots under UEFI firmware and finds its data partition.
  Result<platform::RunResult> booted =
      RunTool("bash", {kSource + "/tests/fixtures/boot_stick.sh", image.string(), "180"});
  ASSERT_TRUE(booted);
  if (booted->status.code == 2) GTEST_SKIP() << "no QEMU or OVMF: " << booted->err;
  EXPECT_TRUE(booted->status.Success()) << booted->err << "\n" << booted->out;

  // Under BIOS firmware the boot code the flash wrote before the first partition starts the
  // media's bootmgr (the fixture's stand-in says so on the serial port).
  Result<platform::RunResult> bios =
      RunTool("bash", {kSource + "/tests/fixtures/boot_stick.sh", "--bios", image.string(), "120"});
  ASSERT_TRUE(bios);
  EXPECT_TRUE(bios->status.Success()) << bios->err << "\n" << bios->out;
}

// One flash, then the stick changed behind the program's back in one way per row: the read-back
// names what differs, as a partition or a path. Each row starts from a copy of the flashed image.
TEST_F(UsbFlashTest, VerificationNamesEachWayTheStickDiffersFromTheFlash) {
  ASSERT_TRUE(CreateTemplate(app_, "Office", std::nullopt, {}, false));
  fs::path usbDir = scratch_.path() / "usb";
  fs::path image = testing::AddVirtualStick(usbDir, {.uniqueId = "c0ffee"});
  app_.usb.virtualUsbDir = usbDir;
  Result<std::vector<USBDriveInfo>> drives = ListUsbDrives(app_);
  ASSERT_TRUE(drives && drives->size() == 1);
  const USBDriveInfo drive = drives->front();
  const std::vector<std::string> names = {"Office"};
  // Flashed with the read-back in the same call: the status shows both, the read-back after.
  testing::EventLog events;
  Status flashed = FlashUSBWith(app_, drive, names, {.verify = true});
  ASSERT_TRUE(flashed) << flashed.error().message();
  FlashStatus status = GetFlashStatus(app_);
  ASSERT_TRUE(status.flash && status.verify);
  EXPECT_TRUE(status.flash->verifyAfter);
  EXPECT_EQ(status.verify->number, status.flash->number + 1);
  EXPECT_EQ(status.verify->state, "completed");
  ASSERT_TRUE(status.verify->verification);
  EXPECT_EQ(Differences(*status.verify->verification), std::vector<std::string>{});
  EXPECT_EQ(events.Named("verify:finished").size(), 1u);
  fs::path copy = scratch_.path() / "flashed.img";
  Output("cp", {"--sparse=always", image.string(), copy.string()});

  // The MBR's first entry (the boot partition) starts at 0x1be: its boot flag, then its type at
  // 0x1c2; the second entry follows at 0x1ce.
  struct Case {
    std::string name;
    std::function<void()> change;
    std::vector<std::string> differences;
    bool filesCompared = true;
  };
  const std::vector<Case> cases = {
      {"as flashed (no local Softwares: the folder is there, empty)", [] {}, {}},
      {"boot label",
       [&] { OnPartition(image, 1, "fatlabel", {"OTHER"}); },
       {"partition 1: label \"OTHER\", expected \"Brevault\""}},
      {"data label",
       [&] { OnPartition(image, 2, "ntfslabel", {"Other Extra"}); },
       {"partition 2: label \"Other Extra\", expected \"Brevault Extra\""}},
      {"boot flag cleared", [&] { PokeByte(image, 0x1be, 0x00); }, {"partition 1: not active"}},
      {"boot partition typed FAT32 without LBA",
       [&] { PokeByte(image, 0x1c2, 0x0b); },
       {"partition 1: type 0x0b, expected 0x0c"}},
      {"Logs removed",
       [&] {
         testing::StickReader stick(image, true);
         ASSERT_TRUE(stick.mounted());
         ASSERT_TRUE(fs::remove(stick.data() / "Logs"));
       },
       {"Logs: missing"}},
      {"Softwares removed",
       [&] {
         testing::StickReader stick(image, true);
         ASSERT_TRUE(stick.mounted());
         ASSERT_TRUE(fs::remove(stick.data() / "Softwares"));
       },
       {"Softwares: missing"}},
      {"one byte of the install image",
       [&] {
         testing::StickReader stick(image, true);
         ASSERT_TRUE(stick.mounted());
         testing::ChangeMiddleByte(stick.data() / "BV" / "install.wim");
       },
       {"BV/install.wim: different"}},
      // The flash kept the source's digest; a source replaced since, keeping its size and time,
      // is read again.
      {"install image in the workspace replaced since the flash",
       [&] {
         fs::path wim = home_.root() / "iso" / "sources" / "install.wim";
         std::string bytes = ReadText(wim);
         WriteText(scratch_.path() / "flashed.wim", bytes);
         bytes[bytes.size() / 2] ^= 0x01;
         auto modified = fs::last_write_time(wim);
         WriteText(scratch_.path() / "changed.wim", bytes);
         fs::rename(scratch_.path() / "changed.wim", wim);
         fs::last_write_time(wim, modified);
       },
       {"BV/install.wim: different"}},
      {"data partition's entry cleared",
       [&] {
         for (int64_t at = 0x1ce; at < 0x1de; ++at) PokeByte(image, at, 0x00);
       },
       {"partition 2: missing"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    Result<VerifyResult> verified = VerifyUSB(app_, drive, names);
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(Differences(*verified), c.differences);
    EXPECT_EQ(verified->filesChecked > 0, c.filesCompared);
    Output("cp", {"--sparse=always", copy.string(), image.string()});
    if (fs::exists(scratch_.path() / "flashed.wim")) {
      fs::rename(scratch_.path() / "flashed.wim", home_.root() / "iso" / "sources" / "install.wim");
    }
  }
  EXPECT_EQ(ReadText("/proc/self/mountinfo").find(OwnMountFolderPrefix()), std::string::npos);
  EXPECT_EQ(Output("losetup", {"-j", image.string()}), "");
}

// A stick that was never flashed, blank or formatted elsewhere, is refused with one plain
// sentence before anything of it is mounted, and is left as it was.
TEST_F(UsbFlashTest, AStickNeverFlashedHoldsNoBrevaultLayout) {
  ASSERT_TRUE(CreateTemplate(app_, "Office", std::nullopt, {}, false));
  fs::path usbDir = scratch_.path() / "usb";
  fs::path image = testing::AddVirtualStick(usbDir, {.uniqueId = "b1a4c0"});
  app_.usb.virtualUsbDir = usbDir;
  Result<std::vector<USBDriveInfo>> drives = ListUsbDrives(app_);
  ASSERT_TRUE(drives && drives->size() == 1);

  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"blank", [] {}},
      {"one FAT32 partition from the shop",
       [&] {
         Output("sh", {"-c", "echo 'start=2048, type=c' | sfdisk --quiet " + image.string()});
         OnPartition(image, 1, "mkfs.vfat", {"-n", "KINGSTON"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    std::string before = testing::SparseChecksum(image);
    testing::EventLog events;
    Result<VerifyResult> verified = VerifyUSB(app_, drives->front(), {"Office"});
    ASSERT_FALSE(verified);
    EXPECT_TRUE(verified.error().Is(usb::ErrNoBrevaultLayout));
    EXPECT_EQ(verified.error().message(), "this stick holds no Brevault layout");
    std::vector<std::string> stages;
    for (const Json& event : events.Named("verify-progress")) stages.push_back(event["stage"]);
    EXPECT_THAT(stages, Not(::testing::Contains("Mounting partitions")));
    EXPECT_EQ(GetFlashStatus(app_).verify->error, "this stick holds no Brevault layout");
    EXPECT_EQ(testing::SparseChecksum(image), before);
    EXPECT_EQ(ReadText("/proc/self/mountinfo").find(OwnMountFolderPrefix()), std::string::npos);
    EXPECT_EQ(Output("losetup", {"-j", image.string()}), "");
  }
}

}  // namespace
}  // namespace brevault
