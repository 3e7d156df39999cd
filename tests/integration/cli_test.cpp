// The command line as a user runs it: the program itself on a fresh data home, its help, its
// refusals and exit codes, and (as root) the flow from an ISO to a flashed and verified virtual
// stick, in text and in JSON lines.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/app.h"
#include "app/operation_guards.h"
#include "cli/progress_events.h"
#include "common/program_version.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/service_bindings.h"
#include "support/cli_runner.h"
#include "support/lock_holder.h"
#include "support/stick_reader.h"
#include "support/temp_dir.h"
#include "support/virtual_usb.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The build folder where CliStickTest::SetUp has make_windows_iso.sh write the fixture ISO.
const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";
// The source tree, used to find the fixture script.
const std::string kSource = BREVAULT_SOURCE_DIR;

using testing::Ran;

// Standard error ends with the one error line; progress lines may come before it.
bool EndsWithOneErrorLine(const std::string& err) {
  // Standard error must end with a newline, so empty output or output with an unfinished last line
  // fails.
  if (err.empty() || err.back() != '\n') return false;
  // The search starts at size() - 2 to skip the trailing newline. For "a\nbrevault: x\n" (14
  // characters), rfind from 12 finds the newline at 1, so the last line starts at 2.
  size_t last = err.rfind('\n', err.size() - 2);
  // With no earlier newline, the whole text is the last line, starting at 0.
  last = last == std::string::npos ? 0 : last + 1;
  // The first "brevault: " must be where the last line starts, so no earlier line carries that
  // prefix. In the example above, compare at 2 matches and find returns 2.
  return err.compare(last, 10, "brevault: ") == 0 && err.find("brevault: ") == last;
}

// Each test gets a fresh TempDir as the program's home, so nothing carries over between tests.
class CliTest : public ::testing::Test {
 protected:
  // The program with its data and cache homes in a fresh folder.
  Ran Brevault(std::vector<std::string> args) {
    // BrevaultCommand builds the command line for that home; RunBrevault runs it and returns the
    // exit code with standard output and standard error.
    return testing::RunBrevault(testing::BrevaultCommand(home_.path(), std::move(args)));
  }
  // Where the program keeps its library under the home; tests check here what was or was not
  // created.
  fs::path DataRoot() const { return home_.path() / "data" / "Brevault"; }

  testing::TempDir home_;
};

// What a plain progress line and the bar show of the service's events.
TEST(CliProgress, EventsBecomeStepsWithSpeedAndTimeLeft) {
  // A full tree-copy event from the flash, with byte and file counts, speed and time left.
  auto flash = cli::ProgressFromEvent(
      "flash-progress", Json{{"stage", "Copying software"},
                             {"progress", 40},
                             {"message", "Copying software (1 GB of 3 GB, 4 of 9 files)"},
                             {"bytesPerSecond", 3.5 * 1024 * 1024},
                             {"etaSeconds", 3725},
                             {"bytesDone", 1024},
                             {"bytesTotal", 3072},
                             {"filesDone", 4},
                             {"filesTotal", 9}});
  ASSERT_TRUE(flash);
  EXPECT_EQ(flash->percent, 40);
  EXPECT_TRUE(flash->percentOfStage);
  // The tree copy's label repeats the stage; its counts are the event's numbers.
  EXPECT_EQ(cli::StepKey(*flash), "Copying software");
  EXPECT_EQ(flash->bytesDone.value_or(-1), 1024);
  EXPECT_EQ(flash->filesTotal.value_or(-1), 9);
  // 3.5 × 1024 × 1024 bytes per second shows as "3.5 MB/s", so one MB here is 1024 × 1024 bytes.
  EXPECT_EQ(cli::FormatRate(*flash->bytesPerSecond), "3.5 MB/s");
  // 3725 seconds is 1 hour, 2 minutes and 5 seconds, shown as "1:02:05". Below an hour, 65 seconds
  // shows as "1:05".
  EXPECT_EQ(cli::FormatDuration(*flash->etaSeconds), "1:02:05");
  EXPECT_EQ(cli::FormatDuration(65), "1:05");

  auto import = cli::ProgressFromEvent(
      "import-iso:progress",
      Json{{"filename", "w.iso"}, {"percent", 7}, {"bytesCopied", 70}, {"totalBytes", 1000}});
  ASSERT_TRUE(import);
  // An import step is named from the event's filename.
  EXPECT_EQ(cli::StepKey(*import), "Importing w.iso");
  EXPECT_EQ(import->bytesTotal.value_or(-1), 1000);
  // A message with figures that are not a copy's stays whole.
  auto step = cli::ProgressFromEvent(
      "flash-progress", Json{{"stage", "Verifying drive"},
                             {"progress", 50},
                             {"message", "Drive identity confirmed for Stick (3 GB)"}});
  // When the message is not a copy's, it follows the stage after a colon.
  EXPECT_EQ(cli::StepKey(*step), "Verifying drive: Drive identity confirmed for Stick (3 GB)");
  // wim-image:selected gives no progress, while wim-image:progress for the same index does.
  EXPECT_FALSE(cli::ProgressFromEvent("wim-image:selected", Json{{"index", 2}}));
  auto applying = cli::ProgressFromEvent("wim-image:progress", Json{{"index", 2}, {"percent", 61}});
  ASSERT_TRUE(applying);
  EXPECT_EQ(cli::StepKey(*applying), "Applying edition 2");
  EXPECT_EQ(applying->percent, 61);
  // A log event's line is passed through as it is.
  EXPECT_EQ(cli::LogLineFromEvent("delete-iso:log", Json{{"line", "removed"}}).value_or(""),
            "removed");
  // A flash that reads the stick back next says so when it has written it.
  Json ended{{"state", "completed"}, {"verifyAfter", true}, {"drive", {{"name", "Stick"}}}};
  EXPECT_EQ(cli::LogLineFromEvent("flash:finished", ended).value_or(""),
            "Flashed Stick; verifying");
  // No line is given without verifyAfter, nor for a flash whose state is failed.
  ended["verifyAfter"] = false;
  EXPECT_FALSE(cli::LogLineFromEvent("flash:finished", ended));
  ended["verifyAfter"] = true;
  ended["state"] = "failed";
  EXPECT_FALSE(cli::LogLineFromEvent("flash:finished", ended));
}

// Each command's help must exit 0, name its subcommands or flags, and state the exit codes,
// including 3 for refusals.
TEST_F(CliTest, HelpOfEveryCommandNamesItsFlagsAndTheExitCodes) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> mentions;
  };
  // An empty command is the top-level help, which lists the global flags and every command group.
  const Case cases[] = {
      {{},
       {"--virtual-usb", "--json", "--demo", "iso", "msu", "drivers", "scripts", "templates",
        "usb"}},
      {{"iso"}, {"import", "extract", "info", "editions", "select", "delete"}},
      {{"iso", "import"}, {"PATH"}},
      {{"iso", "select"}, {"INDEX"}},
      {{"msu"}, {"inject", "status"}},
      {{"drivers"}, {"import", "list", "delete"}},
      {{"scripts"}, {"list", "save", "delete"}},
      {{"scripts", "save"}, {"NAME", "--file", "--content", "--asset", "--auto-software-install"}},
      {{"templates"}, {"list", "show", "save", "delete"}},
      {{"templates", "save"}, {"NAME", "--file"}},
      {{"usb"}, {"list", "flash", "verify"}},
      {{"usb", "flash"}, {"--drive", "--template", "--verify", "--yes"}},
      {{"usb", "verify"}, {"--drive", "--template"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.command;
    args.push_back("--help");
    Ran ran = Brevault(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(ran.code, 0) << ran;
    for (const std::string& mention : c.mentions) EXPECT_THAT(ran.out, HasSubstr(mention));
    EXPECT_THAT(ran.out, HasSubstr("Exit codes: 0 ok; 1 failed"));
    EXPECT_THAT(ran.out, HasSubstr("3 refused for safety"));
  }
}

// Each bad input is run twice, as text and with --json, and both must give the same exit code.
TEST_F(CliTest, BadInputEndsWithOneLineAndItsCode) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // Code 2 is for usage mistakes: an unknown command or flag, a missing subcommand, a missing
  // --drive, a non-numeric INDEX, or a second command. Code 1 is for failures found while running.
  const Case cases[] = {
      {{"frobnicate"}, 2, "frobnicate"},
      {{"usb", "list", "--frob"}, 2, "--frob"},
      {{"iso"}, 2, "subcommand"},
      {{"usb", "flash", "--template", "Office", "--yes"}, 2, "--drive"},
      {{"iso", "select", "two"}, 2, "INDEX"},
      {{"templates", "list", "usb", "list"}, 2, "usb"},
      {{"templates", "show", "Nope"}, 1, "Nope"},
      {{"iso", "extract"}, 1, "no ISO is imported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran ran = Brevault(c.args);
    EXPECT_EQ(ran.code, c.code) << ran;
    EXPECT_TRUE(EndsWithOneErrorLine(ran.err)) << ran;
    EXPECT_THAT(ran.err, HasSubstr(c.says));
    // A failure writes nothing to standard output.
    EXPECT_EQ(ran.out, "");

    std::vector<std::string> json = c.args;
    // --json is put before the command here; a later test shows it is also taken after the
    // command.
    json.insert(json.begin(), "--json");
    Ran asJson = Brevault(json);
    EXPECT_EQ(asJson.code, c.code) << asJson;
    // In JSON mode the failure is exactly one line, carrying exitCode and error.
    ASSERT_EQ(asJson.Lines().size(), 1u) << asJson;
    EXPECT_EQ(asJson.Lines()[0]["exitCode"], c.code);
    EXPECT_THAT(asJson.Lines()[0]["error"].get<std::string>(), HasSubstr(c.says));
  }
  // Nothing of the library was made on the way.
  EXPECT_FALSE(fs::exists(DataRoot() / "templates"));
}

TEST_F(CliTest, EmptyListsSaySoAndStayEmptyInJson) {
  // On a fresh home each list command prints its sentence and, in JSON, an empty array.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"software", "list"}, "No software downloaded yet.\n"},
      {{"scripts", "list"}, "No scripts yet.\n"},
      {{"templates", "list"}, "No templates yet.\n"},
  };
  for (const auto& [args, says] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Ran ran = Brevault(args);
    EXPECT_EQ(ran.code, 0) << ran;
    EXPECT_EQ(ran.out, says);
    std::vector<std::string> json = args;
    json.push_back("--json");
    Ran asJson = Brevault(json);
    ASSERT_EQ(asJson.Lines().size(), 1u) << asJson;
    EXPECT_EQ(asJson.Lines()[0]["result"], Json::array());
  }
}

TEST_F(CliTest, GlobalOptionsAreTakenAfterTheCommandToo) {
  // Saving without --file makes an empty template, so there is something to list.
  ASSERT_EQ(Brevault({"templates", "save", "Office"}).code, 0);
  Ran before = Brevault({"--json", "templates", "list"});
  ASSERT_EQ(before.code, 0) << before;
  // --json given between the command and its subcommand, or at the end, must give the same output
  // as when it comes first.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"templates", "--json", "list"}, {"templates", "list", "--json"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Ran after = Brevault(args);
    EXPECT_EQ(after.code, 0) << after;
    EXPECT_EQ(after.out, before.out);
  }
  // A failing command with a trailing --json still answers with one JSON error line.
  Ran failed = Brevault({"templates", "show", "Nope", "--json"});
  EXPECT_EQ(failed.code, 1) << failed;
  ASSERT_EQ(failed.Lines().size(), 1u) << failed;
  EXPECT_EQ(failed.Lines()[0]["exitCode"], 1);
}

// A template saved from the command line is stored as given, with the editor's rules as warnings.
TEST_F(CliTest, SavingATemplateWarnsAsTheEditorWould) {
  // An empty file field means no --file, so the template is saved empty. Kinds lists the warning
  // kinds expected in the JSON result.
  struct Case {
    const char* name;
    std::string file;  // empty: no --file
    std::vector<std::string> kinds;
    std::string says;
  };
  const Case cases[] = {
      {"empty",
       "",
       {"empty"},
       "Warning: Template \"Office\" is empty: it has no accounts and no tasks."},
      {"local account only",
       R"({"accounts": [{"username": "user", "password": "pw", "accountType": "Local"}]})",
       {"administrator"},
       "Warning: Template \"Office\" has no Administrator account: the deployment engine refuses "
       "it on the PC"},
      {"administrator",
       R"({"accounts": [{"username": "admin", "password": "pw", "accountType": "Administrator"}]})",
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"templates", "save", "Office"};
    // The same office.json is rewritten for each case, and each case saves "Office" again.
    if (!c.file.empty()) {
      fs::path file = home_.path() / "office.json";
      ASSERT_TRUE(platform::WriteFileAtomic(file, c.file));
      args.insert(args.end(), {"--file", file.string()});
    }
    Ran saved = Brevault(args);
    EXPECT_EQ(saved.code, 0) << saved;
    // The first line is always "Saved Office"; any warning comes on a later line.
    EXPECT_TRUE(saved.out.starts_with("Saved Office")) << saved;
    if (c.says.empty()) {
      EXPECT_EQ(saved.out, "Saved Office\n");
    } else {
      EXPECT_THAT(saved.out, HasSubstr("\n" + c.says)) << saved;
    }
    // The same save is run again with --json, and the kinds of its warnings are compared in order.
    args.push_back("--json");
    Ran asJson = Brevault(args);
    std::vector<Json> lines = asJson.Lines();
    ASSERT_EQ(lines.size(), 1u) << asJson;
    std::vector<std::string> kinds;
    for (const Json& warning : lines[0]["result"]["warnings"]) {
      kinds.push_back(warning["kind"]);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

// `--version`, the start-up log line and the update status (its unit test) name one version.
TEST_F(CliTest, TheVersionIsTheProgramsOwn) {
  // --version prints the program title and a newline, nothing more.
  Ran version = Brevault({"--version"});
  EXPECT_EQ(version.code, 0) << version;
  EXPECT_EQ(version.out, ProgramTitle() + "\n");

  // Started as a headless server on port 0, so any free port will do.
  Result<std::unique_ptr<platform::ChildProcess>> started = platform::ChildProcess::Start(
      testing::BrevaultCommand(home_.path(), {"--headless", "--listen", "127.0.0.1:0"}));
  ASSERT_TRUE(started) << started.error().message();
  platform::ChildProcess& program = **started;
  program.CloseStdin();
  // Standard output is drained on another thread while standard error is read here.
  std::thread drain([&] {
    (void)program.ReadLines(platform::ChildStream::kStdout, {}, [](std::string_view) {});
  });
  std::vector<std::string> logged;
  (void)program.ReadLines(platform::ChildStream::kStderr, {}, [&](std::string_view line) {
    // SIGTERM is sent when the first line arrives, so the child ends and ReadLines returns at the
    // end of its stream. The first line logged is the start-up line.
    if (logged.empty()) ::kill(static_cast<pid_t>(program.pid()), SIGTERM);
    logged.emplace_back(line);
  });
  (void)program.Wait();
  drain.join();
  ASSERT_FALSE(logged.empty());
  EXPECT_THAT(logged[0], ::testing::EndsWith(" " + ProgramTitle() + " starting"));
}

// The window's process holds the deployment data (a flash is writing the templates): a second
// process's template change is refused with the window's own message, and goes through after.
TEST_F(CliTest, ASecondProcessIsRefusedWhileTheFirstHoldsTheDeploymentData) {
  // This process's App uses the same data folder as the child's DataRoot. Only EXPECT checks run
  // before the reset at the end, so the reset is always reached.
  platform::SetDataHomeForTesting((home_.path() / "data").string());
  App window;
  // The locks of this App are shared with other processes, so the child program sees the ones held
  // below.
  ShareOperationLocksAcrossProcesses(window);
  {
    // flashMu is held for this block only. The child's template save must fail with code 1, give
    // the window's message, and write no file.
    testing::LockHolder flash(window.flashMu);
    Ran refused = Brevault({"templates", "save", "Office"});
    EXPECT_EQ(refused.code, 1) << refused;
    EXPECT_THAT(refused.err, HasSubstr("deployment templates are busy while another template "
                                       "change or USB flash is in progress"));
    EXPECT_FALSE(fs::exists(DataRoot() / "templates" / "Office.json"));
  }
  // Once the block has released the lock, the same save succeeds and the file exists.
  Ran saved = Brevault({"templates", "save", "Office"});
  EXPECT_EQ(saved.code, 0) << saved;
  EXPECT_TRUE(fs::exists(DataRoot() / "templates" / "Office.json"));
  platform::SetDataHomeForTesting("");
}

// The window's process is extracting or exporting an edition: a second process's step that would
// share the workspace is refused with the window's own message.
TEST_F(CliTest, ASecondProcessIsRefusedWhileTheFirstRunsAnImageStep) {
  platform::SetDataHomeForTesting((home_.path() / "data").string());
  App window;
  ShareOperationLocksAcrossProcesses(window);
  struct Case {
    // The lock this process holds for the case.
    DataRootMutex* held;
    std::vector<std::string> args;
    std::string says;
  };
  // Extract and delete are refused while extractRunMu is held, and select and delete while
  // selectWimRunMu is held, each with its own message.
  const Case cases[] = {
      {&window.image.extractRunMu,
       {"iso", "extract", "a.iso"},
       "iso extraction is already in progress"},
      {&window.image.extractRunMu, {"iso", "delete", "a.iso"}, "ISO extraction is in progress"},
      {&window.image.selectWimRunMu,
       {"iso", "select", "1"},
       "WIM image selection is already in progress"},
      {&window.image.selectWimRunMu,
       {"iso", "delete", "a.iso"},
       "WIM image selection is in progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The holder is made for each iteration and released when the iteration ends.
    testing::LockHolder running(*c.held);
    Ran refused = Brevault(c.args);
    EXPECT_EQ(refused.code, 1) << refused;
    EXPECT_THAT(refused.err, HasSubstr(c.says));
  }
  platform::SetDataHomeForTesting("");
}

// Changes one byte in the middle of a file on the stick's NTFS partition, behind the program's
// back.
void ChangeByteOnStick(const fs::path& image, const std::string& relative) {
  // Runs a tool, records a failure if it does not succeed, and returns its standard output, or an
  // empty string when it could not be run.
  auto run = [](std::string program, std::vector<std::string> args) {
    Result<platform::RunResult> ran = platform::RunProcess({.command = {program, args}});
    EXPECT_TRUE(platform::CheckRun(ran, program));
    return ran ? ran->out : "";
  };
  // losetup prints the loop device it attached, followed by a newline that is stripped below.
  std::string loop = run("losetup", {"--find", "--show", image.string()});
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  // partx -a adds the partition devices of the loop device. p2 is the second partition, the NTFS
  // one, and it is mounted with ntfs-3g.
  run("partx", {"-a", loop});
  testing::TempDir mount;
  run("ntfs-3g", {loop + "p2", mount.path().string()});
  testing::ChangeMiddleByte(mount.path() / relative);
  // The partition is unmounted, the partitions removed and the loop device detached, in the
  // reverse order of setting up.
  run("umount", {mount.path().string()});
  run("partx", {"-d", loop});
  run("losetup", {"-d", loop});
}

class CliStickTest : public CliTest {
 protected:
  // The test is skipped unless it runs as root with the disk and image tools. Each test builds the
  // fixture ISO and adds a virtual stick with uniqueId "c11e57".
  void SetUp() override {
    if (geteuid() != 0 || !testing::DiskToolsPresent() || !platform::LookPath("genisoimage") ||
        !platform::LookPath("wimlib-imagex")) {
      GTEST_SKIP() << "needs root and the disk and image tools";
    }
    Result<platform::RunResult> built = platform::RunProcess(
        {.command = {"sh", {kSource + "/tests/fixtures/make_windows_iso.sh", kFixtures.string()}}});
    ASSERT_TRUE(platform::CheckRun(built, "fixtures"));
    image_ = testing::AddVirtualStick(usbDir(), {.uniqueId = "c11e57"});
  }
  fs::path usbDir() const { return home_.path() / "usb"; }
  // A command on the virtual stick's folder.
  Ran OnStick(std::vector<std::string> args, bool json = false) {
    // --virtual-usb and its folder are put first, and --json before them when asked for.
    args.insert(args.begin(), {"--virtual-usb", usbDir().string()});
    if (json) args.insert(args.begin(), "--json");
    return Brevault(args);
  }

  fs::path image_;
};

TEST_F(CliStickTest, RefusalsLeaveTheStickAsItWas) {
  ASSERT_EQ(Brevault({"templates", "save", "Office"}).code, 0);
  // The image's checksum is taken before the refusals and compared after them, so it shows that
  // none of them wrote to the stick.
  std::string before = testing::SparseChecksum(image_);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  // Drive 7 is not listed, drive 0 without --yes is refused, and the service refuses a missing
  // template and the same template selected twice in different case. Every one of these exits with
  // 3.
  const Case cases[] = {
      {{"usb", "flash", "--drive", "7", "--template", "Office", "--yes"}, 3, "disk number 7"},
      {{"usb", "verify", "--drive", "7", "--template", "Office"}, 3, "disk number 7"},
      {{"usb", "flash", "--drive", "0", "--template", "Office"}, 3, "without --yes"},
      // The service's own refusals before the wipe exit with 3 as well.
      {{"usb", "flash", "--drive", "0", "--template", "Missing", "--yes"},
       3,
       "deployment template \"Missing\" does not exist"},
      {{"usb", "flash", "--drive", "0", "--template", "Office", "--template", "office", "--yes"},
       3,
       "deployment template \"office\" was selected more than once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Ran ran = OnStick(c.args);
    EXPECT_EQ(ran.code, c.code) << ran;
    EXPECT_TRUE(EndsWithOneErrorLine(ran.err)) << ran;
    EXPECT_THAT(ran.err, HasSubstr(c.says));
  }
  EXPECT_EQ(testing::SparseChecksum(image_), before);

  Ran listed = OnStick({"usb", "list"});
  EXPECT_EQ(listed.code, 0) << listed;
  EXPECT_THAT(listed.out, HasSubstr("Brevault Virtual Stick"));
  EXPECT_THAT(listed.out, HasSubstr("c11e57"));
  // The device and serial tell sticks of one model apart, as lsblk shows them.
  EXPECT_THAT(listed.out, HasSubstr("BV0001"));
  EXPECT_THAT(listed.out, HasSubstr(image_.string()));
  Ran listedJson = OnStick({"usb", "list"}, true);
  ASSERT_EQ(listedJson.code, 0) << listedJson;
  // In JSON the device of the virtual stick is its image path.
  EXPECT_EQ(listedJson.Lines().back()["result"][0]["device"], image_.string());
}

// What the deployment engine will not do as expected is said before the question, in the words
// the Flash screen shows, so a flash that is not confirmed still tells it.
TEST_F(CliStickTest, WarnsBeforeTheQuestion) {
  // An ISO is imported and extracted with no edition chosen, and the template saved without --file
  // has no accounts. Together they produce the two warnings checked below.
  ASSERT_EQ(OnStick({"iso", "import", (kFixtures / "windows.iso").string()}).code, 0);
  ASSERT_EQ(OnStick({"iso", "extract"}).code, 0);
  ASSERT_EQ(Brevault({"templates", "save", "Office"}).code, 0);

  Ran asked = OnStick({"usb", "flash", "--drive", "0", "--template", "Office"});
  EXPECT_EQ(asked.code, 3) << asked;
  EXPECT_TRUE(EndsWithOneErrorLine(asked.err)) << asked;
  EXPECT_THAT(asked.err, HasSubstr("Warning: No Windows edition was chosen in Setup, so the USB "
                                   "drive carries all 3 editions of the image and the deployment "
                                   "engine will ask on the PC which one to install."));
  EXPECT_THAT(asked.err, HasSubstr("Warning: Template \"Office\" has no Administrator account: "
                                   "the deployment engine refuses it on the PC"));
  // The first warning comes before the error line, so the warnings are shown even when the flash
  // is refused.
  EXPECT_LT(asked.err.find("Warning: "), asked.err.find("brevault: "));
}

TEST_F(CliStickTest, FromIsoToAVerifiedStickAndAChangedByteFound) {
  // In JSON mode the import sends its progress events, and the result is the ISO's file name.
  Ran imported = OnStick({"iso", "import", (kFixtures / "windows.iso").string()}, true);
  ASSERT_EQ(imported.code, 0) << imported;
  EXPECT_THAT(imported.EventNames(), ::testing::Contains("import-iso:progress"));
  EXPECT_EQ(imported.Lines().back()["result"], "windows.iso");

  Ran extracted = OnStick({"iso", "extract"}, true);
  ASSERT_EQ(extracted.code, 0) << extracted;
  EXPECT_THAT(extracted.EventNames(), ::testing::Contains("extract-iso:finished"));

  Ran editions = OnStick({"iso", "editions"});
  ASSERT_EQ(editions.code, 0) << editions;
  EXPECT_THAT(editions.out, HasSubstr("2  Windows 11 Pro"));
  Ran selected = OnStick({"iso", "select", "2"}, true);
  ASSERT_EQ(selected.code, 0) << selected;
  EXPECT_EQ(selected.Lines().back()["result"]["displayName"], "Windows 11 Pro");
  // Another process knows the choice from the image itself.
  Ran chosen = OnStick({"iso", "editions"});
  EXPECT_THAT(chosen.out, HasSubstr("  2  Windows 11 Pro  (chosen)\n")) << chosen;
  EXPECT_EQ(chosen.out.find("(chosen)"), chosen.out.rfind("(chosen)")) << chosen;
  ASSERT_EQ(OnStick({"templates", "save", "Office"}).code, 0);

  Ran flashed =
      OnStick({"usb", "flash", "--drive", "0", "--template", "Office", "--yes", "--verify"}, true);
  ASSERT_EQ(flashed.code, 0) << flashed;
  std::vector<Json> lines = flashed.Lines();
  EXPECT_THAT(flashed.EventNames(), ::testing::Contains("flash-progress"));
  EXPECT_EQ(lines.back()["result"]["drive"]["uniqueId"], "c11e57");
  EXPECT_THAT(flashed.EventNames(), ::testing::Contains("verify-progress"));
  EXPECT_EQ(lines.back()["result"]["verification"]["mismatches"], Json::array());
  // The read-back is the flash call's own, as the window's is.
  auto finished = std::ranges::find_if(
      lines, [](const Json& line) { return line.value("event", "") == "flash:finished"; });
  ASSERT_NE(finished, lines.end()) << flashed;
  EXPECT_EQ((*finished)["data"]["verifyAfter"], true);
  // An edition was chosen; the template without accounts is still warned about.
  const Json& warnings = lines.back()["result"]["warnings"];
  // With an edition chosen, only the administrator warning remains.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]["kind"], "administrator");

  Ran verified = OnStick({"usb", "verify", "--drive", "0", "--template", "Office"});
  EXPECT_EQ(verified.code, 0) << verified;

  // One Ctrl+C during a flash is answered in the flash's own words, and the flash goes on.
  Result<std::unique_ptr<platform::ChildProcess>> started = platform::ChildProcess::Start(
      testing::BrevaultCommand(home_.path(), {"--virtual-usb", usbDir().string(), "usb", "flash",
                                              "--drive", "0", "--template", "Office", "--yes"}));
  // A second flash in text mode, whose standard error is read line by line.
  ASSERT_TRUE(started) << started.error().message();
  platform::ChildProcess& reflash = **started;
  reflash.CloseStdin();
  std::thread drain([&] {
    (void)reflash.ReadLines(platform::ChildStream::kStdout, {}, [](std::string_view) {});
  });
  std::vector<std::string> told;
  bool interrupted = false;
  (void)reflash.ReadLines(platform::ChildStream::kStderr, {}, [&](std::string_view line) {
    told.emplace_back(line);
    // SIGINT is sent once, when the bootable step starts; the flag keeps it from being sent again
    // on later lines.
    if (!interrupted && line.starts_with("Making Brevault USB bootable")) {
      ::kill(static_cast<pid_t>(reflash.pid()), SIGINT);
      interrupted = true;
    }
  });
  platform::ExitStatus status = reflash.Wait();
  drain.join();
  // After a single Ctrl+C the flash still exits successfully, and the program's answer names how
  // to stop anyway within 5 seconds.
  EXPECT_TRUE(status.Success()) << status.Describe() << "\n" << ::testing::PrintToString(told);
  EXPECT_THAT(told, ::testing::Contains(::testing::AllOf(
                        ::testing::StartsWith("USB Flash In Progress: "),
                        ::testing::EndsWith("(press Ctrl+C again within 5 seconds to stop "
                                            "anyway)"))));

  // One byte in the middle of BV/install.wim is changed on the stick, without the program knowing.
  ChangeByteOnStick(image_, "BV/install.wim");
  Ran failed = OnStick({"usb", "verify", "--drive", "0", "--template", "Office"});
  // The verify fails with 1, not with the refusal code 3, and names the changed file.
  EXPECT_EQ(failed.code, 1) << failed;
  EXPECT_TRUE(EndsWithOneErrorLine(failed.err)) << failed;
  EXPECT_THAT(failed.err, HasSubstr("BV/install.wim"));
  Ran failedJson = OnStick({"usb", "verify", "--drive", "0", "--template", "Office"}, true);
  EXPECT_EQ(failedJson.code, 1);
  Json last = failedJson.Lines().back();
  EXPECT_EQ(last["exitCode"], 1);
  // In JSON the mismatch is listed with its path and the kind "different".
  EXPECT_EQ(last["result"]["mismatches"],
            Json::parse(R"([{"path": "BV/install.wim", "kind": "different"}])"));
}

}  // namespace
}  // namespace brevault
