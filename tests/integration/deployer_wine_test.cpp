// The WinPE side of a flashed stick, run under Wine (as root): the startup script inside the
// stick's boot image finds and starts the stick's own deployer.exe, which drives stand-ins of the
// WinPE tools (tests/wine, cross-built with the engine) that record every call; the target disk's
// drive letters come alive when the diskpart stand-in assigns them. Then the installed system's
// first start runs SetupComplete.cmd, and with it the engine's second mode, against stand-in
// installers of every kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <pugixml.hpp>
#include <regex>
#include <set>

#include "app/app.h"
#include "common/base64.h"
#include "common/crypto.h"
#include "common/text.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "library/scripts.h"
#include "library/templates.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"
#include "support/stick_reader.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"
#include "usb/drives.h"
#include "usb/flash.h"
#include "wine/winpe_run.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadText;
using testing::WinpeCall;
using testing::WinpeOutcome;
using testing::WriteText;

const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";
const fs::path kSource = BREVAULT_SOURCE_DIR;
// The cross-built engine and stand-ins (tests/wine/standins.cmake).
const fs::path kWindowsBin = BREVAULT_WINDOWS_BIN_DIR;
const fs::path kWine = "/usr/lib/wine/wine64";

// XML's special characters and text beyond ASCII: neither may break the answer file, and no
// password may reach a log or the console.
const std::string kAdminPassword = "P<&>\"'ä€🔑9";
const std::string kLocalPassword = "zwölf&<Zwölf>";
const std::string kLocalName = "R&D-Jürgen";
const std::string kScriptText = "Write-Host 'printer'\r\nexit 0\r\n";

// A fixed NVMe disk without partitions, and the stick (its two volumes on D: and E:).
const std::string kNvme = "0 274877906944 NVMe Test NVMe Disk -\n";
const std::string kStick = "1 8589934592 USB Virtual Stick DE\n";
// A fixed SATA disk that holds a volume.
const std::string kUsedSata = "3 128849018880 SATA Old SATA Disk F\n";

bool IsWindowsProgram(const fs::path& file) { return ReadText(file).starts_with("MZ"); }

// Why this machine cannot run the chain; empty when it can.
std::string MissingRequirement() {
  if (geteuid() != 0 || !testing::DiskToolsPresent()) return "needs root and the disk tools";
  if (!fs::exists(kWine)) return "needs wine64 (" + kWine.string() + ")";
  if (!platform::LookPath("wimlib-imagex")) return "needs wimlib-imagex";
  for (const char* name :
       {"wpeinit", "drvload", "diskpart", "dism", "bcdboot", "wpeutil", "powershell", "msiexec",
        "setup-inno", "setup-nsis", "setup-burn", "setup-plain"}) {
    fs::path standin = kWindowsBin / (std::string(name) + ".exe");
    if (!IsWindowsProgram(standin)) return "needs the cross-built stand-in " + standin.string();
  }
  return "";
}

// An installer file of the library and the bytes it holds.
struct Installer {
  std::string path;  // relative to Softwares
  std::string bytes;
};

Json Record(const std::string& id, const std::string& version, const Installer& installer) {
  return {{"packageId", id},
          {"name", id.substr(id.find('.') + 1)},
          {"version", version},
          {"status", "completed"},
          {"installerHash", HexUpper(Sha256(installer.bytes))},
          {"installerPath", installer.path}};
}

// The stick every test starts from: flashed once, its two partition trees copied out.
struct FlashedStick {
  std::string skipReason;
  std::string failure;
  std::string scriptId;
  testing::TempDir dir;

  fs::path boot() const { return dir.path() / "stick" / "boot"; }
  fs::path data() const { return dir.path() / "stick" / "data"; }
  fs::path prefix() const { return dir.path() / "wine-prefix"; }
};

class StickMaker {
 public:
  explicit StickMaker(FlashedStick& stick) : stick_(stick) {}

  void Make() {
    std::string step = BuildMedia();
    if (step.empty()) step = FillLibrary();
    if (step.empty()) step = FlashAndCopy();
    stick_.failure = step;
  }

 private:
  std::string BuildMedia() {
    Result<platform::RunResult> built = platform::RunProcess(
        {.command = {
             "sh",
             {(kSource / "tests/fixtures/make_windows_iso.sh").string(), kFixtures.string()}}});
    if (Status ok = platform::CheckRun(built, "fixtures"); !ok) return ok.error().message();
    // All three editions stay in the image, so the engine asks which one.
    Result<std::string> imported = ImportIso(app_, (kFixtures / "windows.iso").string());
    if (!imported) return "import: " + imported.error().message();
    if (Status extracted = ExtractIso(app_, *imported); !extracted) {
      return "extract: " + extracted.error().message();
    }
    return "";
  }

  Installer Copy(const std::string& standin, const std::string& path) {
    Installer installer{path, ReadText(kWindowsBin / (standin + ".exe"))};
    WriteText(home_.root() / "Softwares" / path, installer.bytes);
    return installer;
  }
  Installer Write(const std::string& path, std::string bytes) {
    bytes.resize(4096, 'x');
    WriteText(home_.root() / "Softwares" / path, bytes);
    return {path, bytes};
  }

  // One package of every installer kind, a dependency that is also a task of its own, a failing
  // installer and one of no known kind, a script with an asset and an installer script; plus a
  // template without an Administrator account.
  std::string FillLibrary() {
    fs::path asset = scratch_.path() / "printer.inf";
    WriteText(asset, "[Version]\r\n");
    Result<Script> printer =
        SaveScript(app_, "", "Add Printer", false, kScriptText,
                   {{"printer.inf", "custom/Add Printer/drivers/printer.inf", asset.string()}});
    if (!printer) return "script: " + printer.error().message();
    stick_.scriptId = printer->id;
    fs::path kit = scratch_.path() / "kit-nsis.exe";
    WriteText(kit, ReadText(kWindowsBin / "setup-nsis.exe"));
    Result<Script> kitScript =
        SaveScript(app_, "", "Office Kit", true, "",
                   {{"kit-nsis.exe", "custom/Office Kit/kit-nsis.exe", kit.string()}});
    if (!kitScript) return "installer script: " + kitScript.error().message();

    Installer runtime = Copy("setup-nsis", "Vendor.Runtime/2.0/runtime-nsis.exe");
    Json app = Record("Vendor.App", "1.0", Copy("setup-inno", "Vendor.App/1.0/app-inno.exe"));
    app["dependencies"] = Json::array({Record("Vendor.Runtime", "2.0", runtime)});
    Json records = Json::array(
        {app, Record("Vendor.Runtime", "2.0", runtime),
         Record("Vendor.Bundle", "3.1",
                Copy("setup-burn", "Vendor.Bundle/3.1/bundle-fail-burn.exe")),
         Record("Vendor.Tool", "1.0", Copy("setup-plain", "Vendor.Tool/1.0/tool-plain.exe")),
         Record("Vendor.Agent", "5.0",
                Write("Vendor.Agent/5.0/agent-reboot.msi", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")),
         Record("Vendor.Store", "1.0", Write("Vendor.Store/1.0/store.msix", "PK\x03\x04")),
         Record("Vendor.Unused", "1.0", Copy("setup-nsis", "Vendor.Unused/1.0/unused-nsis.exe"))});
    WriteText(home_.root() / "Softwares" / "downloaded.json", records.dump());

    std::vector<TemplateTask> tasks = {
        {"script", "", printer->id},        {"software", "Vendor.App", ""},
        {"software", "Vendor.Runtime", ""}, {"software", "Vendor.Bundle", ""},
        {"software", "Vendor.Tool", ""},    {"software", "Vendor.Agent", ""},
        {"software", "Vendor.Store", ""},   {"script", "", kitScript->id}};
    Status office = CreateTemplate(app_, "Office",
                                   std::vector<Account>{{"admin", kAdminPassword, "Administrator"},
                                                        {kLocalName, kLocalPassword, "Local"}},
                                   tasks, true);
    if (!office) return "template: " + office.error().message();
    Status kiosk =
        CreateTemplate(app_, "Kiosk", std::vector<Account>{{"kiosk", "k", "Local"}}, {}, false);
    if (!kiosk) return "template: " + kiosk.error().message();
    WriteText(home_.root() / "PEDrivers" / "Dell" / "net" / "net.inf", "[Version]\r\n");
    WriteText(home_.root() / "PEDrivers" / "Intel" / "rst" / "iastor.inf", "[Version]\r\n");
    return "";
  }

  std::string FlashAndCopy() {
    fs::path usbDir = scratch_.path() / "usb";
    fs::path image = testing::AddVirtualStick(usbDir, {.uniqueId = "0123abcd"});
    app_.usb.virtualUsbDir = usbDir;
    Result<std::vector<USBDriveInfo>> drives = ListUsbDrives(app_);
    if (!drives || drives->size() != 1) return "the virtual stick is not listed";
    if (Status flashed = FlashUSB(app_, drives->front(), {"Office", "Kiosk"}); !flashed) {
      return "flash: " + flashed.error().message();
    }
    testing::StickReader reader(image);
    if (!reader.mounted()) return "the flashed stick cannot be mounted";
    std::error_code error;
    fs::create_directories(stick_.boot().parent_path());
    fs::copy(reader.boot(), stick_.boot(), fs::copy_options::recursive, error);
    if (!error) fs::copy(reader.data(), stick_.data(), fs::copy_options::recursive, error);
    if (error) return "copying the stick's trees: " + error.message();
    // fusefat shows the volume label as an empty file.
    fs::remove(stick_.boot() / "BREVAULT", error);
    if (!IsWindowsProgram(stick_.boot() / "deployer.exe")) {
      stick_.skipReason = "the flashed stick carries no Windows deployer.exe yet";
    }
    return "";
  }

  FlashedStick& stick_;
  testing::ScopedDataHome home_;
  testing::TempDir scratch_;
  App app_;
};

// Made by the first test that needs it; its folder (stick trees, Wine prefix) goes at exit.
const FlashedStick& Stick() {
  static std::unique_ptr<FlashedStick> stick = [] {
    auto made = std::make_unique<FlashedStick>();
    made->skipReason = MissingRequirement();
    if (made->skipReason.empty()) StickMaker(*made).Make();
    return made;
  }();
  return *stick;
}

// The calls as lines, each temporary folder of the engine shown as "<temp>".
std::vector<std::string> Lines(const std::vector<WinpeCall>& calls) {
  static const std::regex kTemp(R"([A-Za-z]:\\[^ ]*\\brevault-[^\\ ]+\\)");
  std::vector<std::string> lines;
  for (const WinpeCall& call : calls) {
    lines.push_back(std::regex_replace(call.Line(), kTemp, "<temp>\\"));
  }
  return lines;
}

const WinpeCall* FindCall(const std::vector<WinpeCall>& calls, std::string_view line) {
  std::vector<std::string> lines = Lines(calls);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return &calls[i];
  }
  return nullptr;
}

// Every detail line begins with the expected text at the same place.
void ExpectScript(const WinpeCall* call, const std::vector<std::string>& starts) {
  ASSERT_NE(call, nullptr);
  std::vector<std::string> lines;
  for (const std::string& line : call->detail) {
    if (!TrimSpace(line).empty()) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), starts.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(starts[i])) << lines[i] << " (expected " << starts[i] << ")";
  }
}

// The regular files below `root`, relative, with forward slashes.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& [path, what] : testing::SnapshotTree(root)) {
    if (what.starts_with("file:")) files.insert(path);
  }
  return files;
}

std::string LogsOf(const fs::path& folder, const std::string& prefix) {
  std::string text;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(prefix)) text += ReadText(entry.path());
  }
  return text;
}

void ExpectNoPassword(const std::string& where, const std::string& text) {
  for (const std::string& password : {kAdminPassword, kLocalPassword}) {
    EXPECT_THAT(text, Not(HasSubstr(password))) << where;
  }
}

class DeployerWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const FlashedStick& stick = Stick();
    if (!stick.skipReason.empty()) GTEST_SKIP() << stick.skipReason;
    ASSERT_EQ(stick.failure, "") << "the stick could not be made";
    // Each run changes the trees (logs, copied files): it gets its own copies.
    fs::copy(stick.boot(), boot(), fs::copy_options::recursive);
    fs::copy(stick.data(), data(), fs::copy_options::recursive);
  }

  fs::path boot() const { return run_.path() / "boot"; }
  fs::path data() const { return run_.path() / "data"; }
  fs::path target(char letter) const { return run_.path() / std::string(1, letter); }

  // The startup script on the copied stick, with the technician's answers.
  WinpeOutcome Deploy(const std::string& disks, const std::string& answers,
                      const std::string& firmware, const std::string& failing = "") {
    Result<WinpeOutcome> outcome =
        testing::RunWinpe({.harness = kSource / "tests/wine/winpe_chain.sh",
                           .prefix = Stick().prefix(),
                           .standins = kWindowsBin,
                           .work = run_.path() / "deploy",
                           .boot = boot(),
                           .data = data(),
                           .targets = {{'S', target('S')}, {'W', target('W')}},
                           .disks = disks,
                           .firmware = firmware,
                           .fail = failing,
                           .answers = answers});
    EXPECT_TRUE(outcome) << outcome.error().message();
    if (!outcome) return {};
    // startnet.cmd found the engine on the boot tree and started it.
    EXPECT_THAT(outcome->console, HasSubstr("Found deployer.exe on D:"));
    ExpectNoPassword("console", outcome->console);
    return *outcome;
  }

  // The installed system's first start: SetupComplete.cmd from the target's Windows tree.
  WinpeOutcome FirstStart() {
    Result<WinpeOutcome> outcome =
        testing::RunWinpe({.harness = kSource / "tests/wine/winpe_chain.sh",
                           .prefix = Stick().prefix(),
                           .standins = kWindowsBin,
                           .work = run_.path() / "first-start",
                           .setupComplete = target('W')});
    EXPECT_TRUE(outcome) << outcome.error().message();
    return outcome ? *outcome : WinpeOutcome{};
  }

  testing::TempDir run_;
};

TEST_F(DeployerWineTest, DeploysUnderUefiAndRunsTheTasksAtFirstStart) {
  // Template 2 of 2 ("Kiosk", "Office"), edition 2 of 3; the only fixed disk is empty, so it is
  // taken without a question.
  WinpeOutcome deployed = Deploy(kNvme + kStick, "2\n2\n", "uefi");
  EXPECT_EQ(deployed.exitCode, 0) << deployed.console << deployed.report;
  EXPECT_THAT(
      Lines(deployed.calls),
      ElementsAre("wpeinit", "drvload E:\\PEDrivers\\Dell\\net\\net.inf",
                  "drvload E:\\PEDrivers\\Intel\\rst\\iastor.inf",
                  "dism /English /Get-WimInfo /WimFile:E:\\BV\\install.wim",
                  "dism /English /Get-WimInfo /WimFile:E:\\BV\\install.wim /Index:2",
                  "diskpart /s <temp>\\list-disks.txt", "diskpart /s <temp>\\detail-disks.txt",
                  "diskpart /s <temp>\\partition.txt",
                  "dism /English /Apply-Image /ImageFile:E:\\BV\\install.wim /Index:2 "
                  "/ApplyDir:W:\\",
                  "dism /English /Image:W:\\ /Add-Driver /Driver:E:\\PEDrivers /Recurse",
                  "bcdboot W:\\Windows /s S: /f UEFI", "wpeutil reboot"));
  ExpectScript(FindCall(deployed.calls, "diskpart /s <temp>\\list-disks.txt"),
               {"list disk", "exit"});
  ExpectScript(FindCall(deployed.calls, "diskpart /s <temp>\\detail-disks.txt"),
               {"select disk 0", "detail disk", "list partition", "select disk 1", "detail disk",
                "list partition", "exit"});
  ExpectScript(FindCall(deployed.calls, "diskpart /s <temp>\\partition.txt"),
               {"select disk 0", "clean", "convert gpt", "create partition efi",
                "format quick fs=fat32", "assign letter=S", "create partition msr",
                "create partition primary", "format quick fs=ntfs", "assign letter=W", "exit"});
  EXPECT_THAT(deployed.console, HasSubstr("Applying Windows: 100%"));
  ASSERT_TRUE(fs::is_directory(target('S')));
  ASSERT_TRUE(fs::is_directory(target('W')));

  // The answer file: no out-of-box questions, both accounts in their groups, passwords encoded.
  fs::path windows = target('W');
  pugi::xml_document unattend;
  ASSERT_TRUE(unattend.load_file((windows / "Windows/Panther/unattend.xml").c_str()));
  EXPECT_EQ(unattend.select_node("//*[local-name()='OOBE']/*[local-name()='HideEULAPage']")
                .node()
                .text()
                .as_string(),
            std::string("true"));
  std::vector<std::string> accounts;
  for (const pugi::xpath_node& found : unattend.select_nodes("//*[local-name()='LocalAccount']")) {
    pugi::xml_node account = found.node();
    pugi::xml_node password = account.child("Password");
    Result<std::string> encoded = Base64Decode(password.child("Value").text().as_string());
    ASSERT_TRUE(encoded);
    accounts.push_back(std::string(account.child("Name").text().as_string()) + " in " +
                       account.child("Group").text().as_string() + ", " +
                       password.child("PlainText").text().as_string() + ", " +
                       DecodeUtf16Le(*encoded));
  }
  EXPECT_THAT(accounts,
              ElementsAre("admin in Administrators, false, " + kAdminPassword + "Password",
                          kLocalName + " in Users, false, " + kLocalPassword + "Password"));

  // What the template needs went into the run folder, dependencies included; nothing else did.
  std::string ps1 = "Scripts/" + Stick().scriptId + ".ps1";
  fs::path run = windows / "Brevault";
  EXPECT_THAT(
      FilesBelow(run),
      ElementsAre(ps1, "Software/Vendor.Agent/5.0/agent-reboot.msi",
                  "Software/Vendor.App/1.0/app-inno.exe",
                  "Software/Vendor.Bundle/3.1/bundle-fail-burn.exe",
                  "Software/Vendor.Runtime/2.0/runtime-nsis.exe",
                  "Software/Vendor.Store/1.0/store.msix", "Software/Vendor.Tool/1.0/tool-plain.exe",
                  "Software/custom/Add Printer/drivers/printer.inf",
                  "Software/custom/Office Kit/kit-nsis.exe", "deployer.exe", "tasks.json"));
  for (const std::string& file : FilesBelow(run / "Software")) {
    EXPECT_EQ(ReadText(run / "Software" / file), ReadText(data() / "Softwares" / file)) << file;
  }
  EXPECT_EQ(ReadText(run / "deployer.exe"), ReadText(boot() / "deployer.exe"));
  EXPECT_EQ(ReadText(run / ps1), "\xEF\xBB\xBF" + kScriptText);
  EXPECT_THAT(ReadText(windows / "Windows/Setup/Scripts/SetupComplete.cmd"),
              HasSubstr("--run-tasks"));
  ExpectNoPassword("tasks.json", ReadText(run / "tasks.json"));

  // The log on the stick's data partition.
  std::string log = LogsOf(data() / "Logs", "deployer-");
  EXPECT_THAT(log, AllOf(HasSubstr("Firmware: UEFI"), HasSubstr("Deployment finished")));
  ExpectNoPassword("deployer log", log);

  // First start: the answer file goes, the tasks run in order, dependencies first and once,
  // each installer silently by its kind; failures are logged and the rest still run.
  WinpeOutcome started = FirstStart();
  EXPECT_THAT(started.report, HasSubstr("answer file removed"));
  std::string logs = "C:\\Brevault\\Logs\\";
  EXPECT_THAT(
      Lines(started.calls),
      ElementsAre("powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -File "
                  "C:\\Brevault\\Scripts\\" +
                      Stick().scriptId + ".ps1",
                  "runtime-nsis /S",
                  "app-inno /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /LOG=" + logs +
                      "task-3-install.log",
                  "bundle-fail-burn /quiet /norestart /log " + logs + "task-4-install.log",
                  "msiexec /i C:\\Brevault\\Software\\Vendor.Agent\\5.0\\agent-reboot.msi /qn "
                  "/norestart /l*v " +
                      logs + "task-6-install.log",
                  "dism /Online /Add-ProvisionedAppxPackage "
                  "/PackagePath:C:\\Brevault\\Software\\Vendor.Store\\1.0\\store.msix /SkipLicense",
                  "kit-nsis /S"));
  if (!started.calls.empty()) {
    EXPECT_THAT(started.calls[0].detail, ElementsAre("Write-Host 'printer'", "exit 0"));
  }
  std::string tasks = LogsOf(run / "Logs", "tasks-");
  EXPECT_THAT(tasks, AllOf(HasSubstr("Vendor.Bundle"), HasSubstr("exit code 2"),
                           HasSubstr("cannot run silently"), HasSubstr("exit code 3010"),
                           HasSubstr("Summary: 6 of 8 task(s) succeeded")));
  // The installers and scripts are removed after the run; the logs stay.
  EXPECT_FALSE(fs::exists(run / "Software"));
  EXPECT_FALSE(fs::exists(run / "Scripts"));
}

TEST_F(DeployerWineTest, DeploysUnderBiosOntoADiskThatHeldPartitionsOnceItsNumberIsRetyped) {
  // Template "Office", edition 3; disk menu entry 2 is disk 3, which holds a volume: its number
  // is typed again.
  WinpeOutcome deployed = Deploy(kNvme + kStick + kUsedSata, "2\n3\n2\n3\n", "bios");
  EXPECT_EQ(deployed.exitCode, 0) << deployed.console << deployed.report;
  std::vector<std::string> lines = Lines(deployed.calls);
  EXPECT_THAT(
      std::vector<std::string>(lines.end() - std::min<size_t>(lines.size(), 5), lines.end()),
      ElementsAre("diskpart /s <temp>\\partition.txt",
                  "dism /English /Apply-Image /ImageFile:E:\\BV\\install.wim /Index:3 "
                  "/ApplyDir:W:\\",
                  "dism /English /Image:W:\\ /Add-Driver /Driver:E:\\PEDrivers /Recurse",
                  "bcdboot W:\\Windows /s S: /f BIOS", "wpeutil reboot"));
  ExpectScript(FindCall(deployed.calls, "diskpart /s <temp>\\partition.txt"),
               {"select disk 3", "clean", "convert mbr", "create partition primary",
                "format quick fs=ntfs", "active", "assign letter=S", "create partition primary",
                "format quick fs=ntfs", "assign letter=W", "exit"});
  EXPECT_THAT(deployed.console, HasSubstr("Type the disk number (3) again"));
  EXPECT_THAT(LogsOf(data() / "Logs", "deployer-"), HasSubstr("Firmware: BIOS"));
}

TEST_F(DeployerWineTest, RefusesATemplateWithoutAdministratorBeforeAnyDiskIsLookedAt) {
  WinpeOutcome refused = Deploy(kNvme + kStick, "1\n", "uefi");
  EXPECT_EQ(refused.exitCode, 1) << refused.console << refused.report;
  std::vector<std::string> programs;
  for (const WinpeCall& call : refused.calls) programs.push_back(call.program);
  EXPECT_THAT(programs, ElementsAre("wpeinit", "drvload", "drvload"));
  EXPECT_THAT(refused.console, AllOf(HasSubstr("template \"Kiosk\" has no Administrator account"),
                                     HasSubstr("No disk was changed."),
                                     HasSubstr("The log is at E:\\Logs\\deployer-")));
  EXPECT_FALSE(fs::exists(target('S')));
  EXPECT_FALSE(fs::exists(target('W')));
  EXPECT_THAT(LogsOf(data() / "Logs", "deployer-"), HasSubstr("has no Administrator account"));
}

TEST_F(DeployerWineTest, AStepThatFailsAfterTheDiskWasWrittenNeverReboots) {
  WinpeOutcome failed = Deploy(kNvme + kStick, "2\n1\n", "uefi", "bcdboot");
  EXPECT_EQ(failed.exitCode, 1) << failed.console << failed.report;
  ASSERT_FALSE(failed.calls.empty());
  EXPECT_EQ(failed.calls.back().Line(), "bcdboot W:\\Windows /s S: /f UEFI");
  EXPECT_THAT(failed.console, AllOf(HasSubstr("Deployment failed: failed to write the boot files"),
                                    HasSubstr("Disk 0 was changed"),
                                    HasSubstr("The log is at E:\\Logs\\deployer-")));
  EXPECT_THAT(LogsOf(data() / "Logs", "deployer-"),
              HasSubstr("Failure when attempting to copy boot files"));
}

}  // namespace
}  // namespace brevault
