/*
 * Runs RunDeployment end to end against a fake PC made of folders under a temporary directory, one
 * folder per drive letter. EngineSystem callbacks supply the volume list, the firmware type,
 * console input and output, and a command runner that returns canned tool output and records each
 * call in order. The tests check the tool call order, the files placed on the W: target, and that
 * secrets never reach logs or the console. They also check that every refusal happens before the
 * partition script runs.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "common/json.h"
#include "deployer/deployment.h"
#include "deployer/engine_system.h"
#include "library/scripts_model.h"
#include "library/templates_model.h"
#include "software/downloaded_records.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault::deployer {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "S3cret&<pw>";

// The diskpart "list disk" table: disk 0 has a configurable size and is marked in the Gpt column,
// and disk 1 is a 14 GB disk.
std::string ListDisk(const std::string& disk0Size) {
  return "  Disk ###  Status         Size     Free     Dyn  Gpt\n"
         "  --------  -------------  -------  -------  ---  ---\n"
         "  Disk 0    Online     " +
         disk0Size +
         "      0 B        *\n"
         "  Disk 1    Online           14 GB      0 B\n";
}

// The diskpart "detail disk" output for both disks. Disk 0's type is configurable, and it is
// either empty or holds one NTFS volume and partition. Disk 1 is always USB and holds the D: and
// E: volumes, so it is never a target.
std::string DetailDisks(const std::string& disk0Type, bool disk0Empty) {
  std::string text =
      "Disk 0 is now the selected disk.\n\nTest Disk 0\nDisk ID: 1\nType   : " + disk0Type +
      "\nStatus : Online\nCurrent Read-only State : No\nRead-only  : No\n\n";
  text += disk0Empty
              ? "There are no volumes.\n\nThere are no partitions on this disk to show.\n\n"
              : "  Volume ###  Ltr  Label        Fs     Type        Size     Status     Info\n"
                "  ----------  ---  -----------  -----  ----------  -------  ---------  --------\n"
                "  Volume 1     C   OS           NTFS   Partition    475 GB  Healthy\n\n"
                "  Partition ###  Type              Size     Offset\n"
                "  -------------  ----------------  -------  -------\n"
                "  Partition 1    Primary            475 GB  1024 KB\n\n";
  text +=
      "Disk 1 is now the selected disk.\n\nVirtual Stick USB Device\nDisk ID: 2\nType   : USB\n"
      "Status : Online\nRead-only  : No\n\n"
      "  Volume ###  Ltr  Label        Fs     Type        Size     Status     Info\n"
      "  ----------  ---  -----------  -----  ----------  -------  ---------  --------\n"
      "  Volume 2     D   Brevault     FAT32  Removable   2048 MB  Healthy\n"
      "  Volume 3     E   Brevault Ex  NTFS   Removable     12 GB  Healthy\n\n"
      "  Partition ###  Type              Size     Offset\n"
      "  -------------  ----------------  -------  -------\n"
      "  Partition 1    Primary           2048 MB  1024 KB\n";
  return text;
}

// Image list output with one image of 15,000,000,000 bytes at index 1; the size-refusal test
// compares disks against this size.
const char* kWimInfo =
    "Index : 1\nName : Windows 11 Pro\nDescription : Windows 11 Pro\nSize : 15,000,000,000 "
    "bytes\n\n"
    "The operation completed successfully.\n";
const char* kWimDetail =
    "Index : 1\nName : Windows 11 Pro\nSize : 15,000,000,000 bytes\nArchitecture : x64\n"
    "Languages :\n        en-US (Default)\n\nThe operation completed successfully.\n";

using testing::ReadText;
using testing::WriteText;

// A PC in folders: D: the boot partition, E: the data partition, S: and W: appear when diskpart
// partitions disk 0. Tools answer with canned output and every call is recorded.
class DeployerDeploymentTest : public ::testing::Test {
 public:
  // Resets every field a test case changes, and is called again by RefusesBeforeTouchingADisk
  // after the root is wiped. answers_ is not reset here; tests that rerun SetUp set it themselves.
  void SetUp() override {
    root_ = temp_.path();
    volumes_ = {{'C', "OS"}, {'D', "Brevault"}, {'E', "Brevault Extra"}};
    firmware_ = Firmware::kUefi;
    disk0Type_ = "NVMe";
    disk0Size_ = "476 GB";
    disk0Empty_ = false;
    // E: holds the image, a boot driver, the Logs folder and the payload files that the records
    // and script below refer to.
    WriteText(Drive('D') / "deployer.exe", "engine");
    WriteText(Drive('E') / "BV" / "install.wim", "wim");
    WriteText(Drive('E') / "PEDrivers" / "storage" / "nvme.inf", "[Version]");
    fs::create_directories(Drive('E') / "Logs");
    WriteText(Drive('E') / "Softwares" / "pkgs" / "app.exe", "app installer");
    WriteText(Drive('E') / "Softwares" / "pkgs" / "runtime.msi", "runtime installer");
    WriteText(Drive('E') / "Softwares" / "custom" / "Setup" / "config.ini", "x=1");
    // Two accounts, only one of them an Administrator, one with a non-ASCII name, and both with
    // the same password. The items are a software entry by package id and a script entry by id.
    template_ = Template{"Office",
                         std::vector<Account>{{"admin", kPassword, "Administrator"},
                                              {"J\xc3\xbcrgen", kPassword, "Local"}},
                         {{"software", "Vendor.App", ""}, {"script", "", "script-1"}},
                         true};
    // The script's file entry maps "config.ini" to a path under Softwares, which the deployment
    // copies below the run folder.
    Script script{
        "script-1", "Setup", false, "Write-Output hi", {{"config.ini", "custom/Setup/config.ini"}}};
    scripts_ = {script};
    // The dependency record's hash is taken from the same text written to its installer file, so
    // the files match until a case changes them.
    DownloadedSoftwareRecord runtime{.packageId = "Vendor.Runtime",
                                     .version = "2.0",
                                     .status = "completed",
                                     .installerHash = Hash("runtime installer"),
                                     .installerPath = "pkgs/runtime.msi"};
    downloads_ = {{.packageId = "Vendor.App",
                   .version = "1.0",
                   .status = "completed",
                   .installerHash = Hash("app installer"),
                   .installerPath = "pkgs/app.exe",
                   .dependencies = std::vector<DownloadedSoftwareRecord>{runtime}}};
  }

  // The uppercase hex SHA-256 of the text, in the form the download records store.
  static std::string Hash(std::string_view text) { return HexUpper(Sha256(text)); }

  fs::path Drive(char letter) const { return root_ / std::string(1, letter); }

  // Serializes the current template, scripts and download records to E:, so cases that change
  // those fields call it again afterwards.
  void WriteMedia() {
    WriteText(Drive('E') / "templates" / "Office.json", serializeTemplate(template_));
    WriteText(Drive('E') / "Softwares" / "scripts.json", Json{{"scripts", scripts_}}.dump(2));
    WriteText(Drive('E') / "Softwares" / "downloaded.json", Json(downloads_).dump(2));
  }

  // The lambdas capture this, so the fixture must outlive the returned EngineSystem. readLine
  // returns nullopt once answers_ is used up, which stands for end of input. now is fixed at 20000
  // days after the epoch, so runs do not depend on the real clock.
  EngineSystem System() {
    return EngineSystem{
        .listVolumes = [this]() -> Result<std::vector<Volume>> {
          std::vector<Volume> volumes;
          for (auto [letter, label] : volumes_) {
            volumes.push_back({letter, label, Drive(letter) / "", std::nullopt});
          }
          return volumes;
        },
        .readFirmware = [this]() -> Result<Firmware> { return firmware_; },
        .run = [this](const platform::RunOptions& options) { return Run(options); },
        .readLine = [this]() -> std::optional<std::string> {
          if (answers_.empty()) return std::nullopt;
          std::string answer = answers_.front();
          answers_.pop_front();
          return answer;
        },
        .print = [this](std::string_view line) { console_ += std::string(line) + "\n"; },
        .letterRoot = [this](char letter) { return Drive(letter) / ""; },
        .now = [] { return std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000)); },
        .startFolder = Drive('D') / "",
        .enginePath = Drive('D') / "deployer.exe",
    };
  }

  // The call is recorded as the program's file name plus its arguments, and every command exits
  // with code 0. A diskpart script is read from the second argument and classified by its text.
  // Any other script counts as partitioning, so it is saved and the S: and W: folders appear as
  // real partitioning would create them. Image apply sends three progress lines to the output
  // callback and creates W:\Windows\System32. Other tools keep their full command line and get
  // empty output.
  Result<platform::RunResult> Run(const platform::RunOptions& options) {
    std::string call = fs::path(options.command.program).filename().string();
    for (const std::string& arg : options.command.args) call += " " + arg;
    platform::RunResult result;
    result.status.code = 0;
    const std::vector<std::string>& args = options.command.args;
    if (call.starts_with("diskpart.exe")) {
      std::string script = ReadText(args.at(1));
      if (script.find("list disk") != std::string::npos) {
        result.out = ListDisk(disk0Size_);
        call = "diskpart list disk";
      } else if (script.find("detail disk") != std::string::npos) {
        result.out = DetailDisks(disk0Type_, disk0Empty_);
        call = "diskpart detail disk";
      } else {
        partitionScript_ = script;
        call = "diskpart partition";
        fs::create_directories(Drive('S'));
        fs::create_directories(Drive('W'));
      }
    } else if (call.find("/Get-WimInfo") != std::string::npos) {
      bool detail = call.find("/Index:") != std::string::npos;
      result.out = detail ? kWimDetail : kWimInfo;
      call = detail ? "dism wiminfo index" : "dism wiminfo";
    } else if (call.find("/Apply-Image") != std::string::npos) {
      for (const char* line : {"[====  20.0%   ]", "[========  50.0%  ]", "[=== 100.0% ===]"}) {
        if (options.onStdoutLine) options.onStdoutLine(line);
      }
      fs::create_directories(Drive('W') / "Windows" / "System32");
    }
    calls_.push_back(call);
    return result;
  }

  std::string CallNames() const {
    std::string names;
    for (const std::string& call : calls_)
      names += call.substr(0, call.find(' ', call.find(' ') + 1)) + "\n";
    return names;
  }

  // True once a partition script has run; each refusal must leave this false.
  bool Partitioned() const {
    return std::any_of(calls_.begin(), calls_.end(),
                       [](const std::string& call) { return call == "diskpart partition"; });
  }

  // Joins every file in E:\Logs; the iteration order is unspecified, so tests only search the
  // text.
  std::string LogText() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(Drive('E') / "Logs"))
      text += ReadText(entry.path());
    return text;
  }

  testing::TempDir temp_;
  fs::path root_;
  // These defaults match SetUp, which assigns them again before each test.
  std::vector<std::pair<char, std::string>> volumes_{
      {'C', "OS"}, {'D', "Brevault"}, {'E', "Brevault Extra"}};
  Firmware firmware_ = Firmware::kUefi;
  std::string disk0Type_ = "NVMe";
  std::string disk0Size_ = "476 GB";
  bool disk0Empty_ = false;
  std::deque<std::string> answers_{"0"};  // disk 0 holds partitions: its number typed again
  Template template_;
  std::vector<Script> scripts_;
  std::vector<DownloadedSoftwareRecord> downloads_;
  std::vector<std::string> calls_;
  std::string partitionScript_;
  std::string console_;
};

TEST_F(DeployerDeploymentTest, DeploysUnderUefiAndLeavesTheTasksForTheFirstStart) {
  WriteMedia();
  EngineSystem system = System();
  // The console text is printed on failure because the engine reports its reasons there.
  ASSERT_EQ(RunDeployment(system), 0) << console_;
  std::vector<std::string> expected = {
      "drvload.exe " + (Drive('E') / "PEDrivers" / "storage" / "nvme.inf").string(),
      "dism wiminfo",
      "dism wiminfo index",
      "diskpart list disk",
      "diskpart detail disk",
      "diskpart partition"};
  // The fixed prefix is followed by at least four more calls: apply, add driver, bcdboot and
  // reboot.
  ASSERT_GE(calls_.size(), expected.size() + 4);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(calls_[i], expected[i]);
  EXPECT_NE(calls_[6].find("/Apply-Image"), std::string::npos) << calls_[6];
  EXPECT_NE(calls_[6].find("/Index:1"), std::string::npos) << calls_[6];
  EXPECT_NE(calls_[7].find("/Add-Driver"), std::string::npos) << calls_[7];
  // Under UEFI firmware, boot files go to S: with the UEFI type.
  EXPECT_EQ(calls_[8], "bcdboot.exe " + (Drive('W') / "Windows").string() + " /s S: /f UEFI");
  EXPECT_EQ(calls_[9], "wpeutil.exe reboot");
  EXPECT_NE(partitionScript_.find("select disk 0"), std::string::npos);
  EXPECT_NE(partitionScript_.find("convert gpt"), std::string::npos);

  fs::path run = Drive('W') / "Brevault";
  EXPECT_EQ(ReadText(run / "Software" / "pkgs" / "app.exe"), "app installer");
  EXPECT_EQ(ReadText(run / "Software" / "pkgs" / "runtime.msi"), "runtime installer");
  EXPECT_EQ(ReadText(run / "Software" / "custom" / "Setup" / "config.ini"), "x=1");
  EXPECT_EQ(ReadText(run / "Scripts" / "script-1.ps1"), "\xEF\xBB\xBFWrite-Output hi");
  EXPECT_EQ(ReadText(run / "deployer.exe"), "engine");
  std::string tasks = ReadText(run / "tasks.json");
  // The dependency's task must come before the package that depends on it.
  EXPECT_LT(tasks.find("Vendor.Runtime"), tasks.find("Vendor.App")) << tasks;
  std::string setup = ReadText(Drive('W') / "Windows" / "Setup" / "Scripts" / "SetupComplete.cmd");
  EXPECT_NE(setup.find("--run-tasks"), std::string::npos);
  EXPECT_NE(setup.find("Panther\\unattend.xml"), std::string::npos);
  std::string unattend = ReadText(Drive('W') / "Windows" / "Panther" / "unattend.xml");
  EXPECT_NE(unattend.find("<Name>admin</Name>"), std::string::npos);
  // The account name appears in unattend.xml, but the password never appears as plain text.
  EXPECT_EQ(unattend.find(kPassword), std::string::npos);

  // Neither the log nor the console may contain the password.
  std::string log = LogText();
  EXPECT_NE(log.find("Deployment finished"), std::string::npos) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(console_.find(kPassword), std::string::npos);
}

TEST_F(DeployerDeploymentTest, BiosFirmwareGetsAnMbrDiskAndBiosBootFiles) {
  // Firmware is read through readFirmware, so changing this field alone switches the partition
  // layout and boot type.
  firmware_ = Firmware::kBios;
  WriteMedia();
  EngineSystem system = System();
  ASSERT_EQ(RunDeployment(system), 0) << console_;
  EXPECT_NE(partitionScript_.find("convert mbr"), std::string::npos);
  EXPECT_NE(partitionScript_.find("active"), std::string::npos);
  EXPECT_EQ(calls_[8], "bcdboot.exe " + (Drive('W') / "Windows").string() + " /s S: /f BIOS");
}

TEST_F(DeployerDeploymentTest, AnEmptyOnlyDiskNeedsNoQuestionAndAWrongRetypeStops) {
  // With disk 0 empty and no answers queued, success shows that no confirmation was read.
  disk0Empty_ = true;
  answers_.clear();
  WriteMedia();
  EngineSystem system = System();
  EXPECT_EQ(RunDeployment(system), 0) << console_;

  calls_.clear();
  disk0Empty_ = false;
  // The typed disk number must equal the disk shown; "1" fails, and the empty line answers the
  // prompt to close.
  answers_ = {"1", ""};  // the wrong number, then Enter to close
  // Clears the target the first run left behind.
  fs::remove_all(Drive('W'));
  EngineSystem again = System();
  EXPECT_EQ(RunDeployment(again), 1);
  EXPECT_FALSE(Partitioned());
  EXPECT_NE(console_.find("disk 0 was not confirmed"), std::string::npos) << console_;
}

// Each refusal ends before diskpart partitions anything, says why and where the log is.
TEST_F(DeployerDeploymentTest, RefusesBeforeTouchingADisk) {
  struct Case {
    std::string name;
    std::function<void(DeployerDeploymentTest&)> change;
    std::string message;
  };
  // Each change breaks one precondition: the data volume, the template, the administrator account,
  // an installer's presence or hash, a referenced script, or a fixed target disk.
  const std::vector<Case> cases = {
      {"no data partition", [](DeployerDeploymentTest& t) { t.volumes_.pop_back(); },
       "no drive labelled \"Brevault Extra\" was found"},
      {"no template",
       [](DeployerDeploymentTest& t) { fs::remove(t.Drive('E') / "templates" / "Office.json"); },
       "no deployment template was found"},
      {"no administrator",
       [](DeployerDeploymentTest& t) {
         // Changes to the template or scripts only take effect once WriteMedia rewrites the files.
         t.template_.accounts = std::vector<Account>{{"user", kPassword, "Local"}};
         t.WriteMedia();
       },
       "template \"Office\" has no Administrator account"},
      {"missing installer",
       [](DeployerDeploymentTest& t) {
         fs::remove(t.Drive('E') / "Softwares" / "pkgs" / "runtime.msi");
       },
       "pkgs/runtime.msi"},
      {"changed installer",
       [](DeployerDeploymentTest& t) {
         WriteText(t.Drive('E') / "Softwares" / "pkgs" / "app.exe", "evil");
       },
       "does not match its recorded SHA-256"},
      {"missing script",
       [](DeployerDeploymentTest& t) {
         t.scripts_.clear();
         t.WriteMedia();
       },
       "script-1"},
      {"no fixed disk", [](DeployerDeploymentTest& t) { t.disk0Type_ = "USB"; },
       "no fixed disk to deploy to was found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes every drive folder and reruns SetUp so earlier cases leave nothing behind.
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    SetUp();
    WriteMedia();
    c.change(*this);
    calls_.clear();
    console_.clear();
    // A valid confirmation is queued, so each refusal must come from the change and not from a
    // missing answer.
    answers_ = {"0", ""};
    EngineSystem system = System();
    EXPECT_EQ(RunDeployment(system), 1);
    EXPECT_FALSE(Partitioned());
    // W: exists only after the fake partition step, so its absence also shows that no disk was
    // changed.
    EXPECT_FALSE(fs::exists(Drive('W')));
    EXPECT_NE(console_.find(c.message), std::string::npos) << console_;
    EXPECT_NE(console_.find("No disk was changed."), std::string::npos) << console_;
    EXPECT_EQ(console_.find(kPassword), std::string::npos);
  }
}

TEST_F(DeployerDeploymentTest, RefusesADiskSmallerThanTheImageNeeds) {
  WriteMedia();
  // Less than a 15 GB image needs once installed.
  disk0Size_ = "16 GB";
  EngineSystem system = System();
  // The run stops with exit code 1 before any partitioning.
  EXPECT_EQ(RunDeployment(system), 1);
  EXPECT_FALSE(Partitioned());
  EXPECT_NE(console_.find("is smaller than"), std::string::npos) << console_;
}

}  // namespace
}  // namespace brevault::deployer
