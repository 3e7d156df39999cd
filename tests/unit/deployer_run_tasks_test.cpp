/*
 * Tests the deployer's run planning. OrderRunTasks turns a template's task sequence, the known
 * scripts and the downloaded software records into a flat list of RunTask, or refuses with a
 * message; dependencies come before their dependents and each installer runs once. That list then
 * feeds FilesToCopy, which names every Softwares-relative file the run needs, and CheckRunFiles,
 * which checks those files under a Softwares folder. SerializeRunTasks and ParseRunTasks write and
 * read the list as a JSON run file, and the parser's own path and value checks are tested on
 * hand-written JSON.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deployer/run_tasks.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault::deployer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Script ids take the form "script-" plus 32 hex digits. kHash has 64 characters, the length of a
// hex SHA-256, and the round-trip test shows the parser accepts it.
const std::string kSetupId = "script-0123456789abcdef0123456789abcdef";
const std::string kVendorId = "script-11111111111111111111111111111111";
const std::string kHash = std::string(64, 'A');

// Builds a completed record whose name is the id plus " app", which is the label the ordering
// tests expect for that software task.
DownloadedSoftwareRecord Package(std::string id, std::string installerPath,
                                 std::vector<DownloadedSoftwareRecord> dependencies = {}) {
  return {.packageId = id,
          .name = id + " app",
          .version = "1.0",
          .status = kDownloadStatusCompleted,
          .installerHash = kHash,
          .installerPath = std::move(installerPath),
          .dependencies = std::move(dependencies)};
}

// A plain script with content and two assets under its own custom/ folder, one of them in a
// subfolder, so both the asset folder and nested files are exercised.
Script SetupScript() {
  return {.id = kSetupId,
          .name = "Setup Tools",
          .scriptContent = "Write-Output 1",
          .assets = {{"a.txt", "custom/Setup Tools/a.txt"},
                     {"conf.ini", "custom/Setup Tools/sub/conf.ini"}}};
}

// An auto-install script with empty content whose only .exe or .msi asset, setup.EXE in upper
// case, becomes the task's installer.
Script VendorScript() {
  return {.id = kVendorId,
          .name = "Vendor App",
          .autoSoftwareInstall = true,
          .scriptContent = "",
          .assets = {{"readme.txt", "custom/Vendor App/readme.txt"},
                     {"setup.EXE", "custom/Vendor App/setup.EXE"}}};
}

// TemplateTask fields are positional here: type, package id, script id; each helper leaves the
// other id empty.
TemplateTask Software(std::string id) { return {"software", std::move(id), ""}; }
TemplateTask RunScript(std::string id) { return {"script", "", std::move(id)}; }

Template WithTasks(std::vector<TemplateTask> tasks) {
  return {.name = "Office", .accounts = std::nullopt, .taskSequence = std::move(tasks)};
}

// Orders are compared by label, the field the expectations spell out.
std::vector<std::string> Labels(const std::vector<RunTask>& tasks) {
  std::vector<std::string> labels;
  for (const RunTask& task : tasks) labels.push_back(task.label);
  return labels;
}

// A -> C -> D, B -> C (spelt in another case) and E.
std::vector<DownloadedSoftwareRecord> SharedDownloads() {
  // The top-level C duplicates the C under A, and B's copy of C points at the same file in another
  // letter case. D exists only as a dependency, so asking for it directly fails.
  DownloadedSoftwareRecord d = Package("D", "Shared.D/d.exe");
  return {Package("A", "Vendor.A/a.msi", {Package("C", "Shared.C/c.msi", {d})}),
          Package("B", "Vendor.B/b.exe",
                  {Package("C", "shared.c/C.MSI", {d}), Package("E", "Shared.E/e.msi")}),
          Package("C", "Shared.C/c.msi", {d})};
}

TEST(DeployerRunTasks, OrdersDependenciesFirstAndRunsEachInstallerOnce) {
  struct Case {
    std::string name;
    std::vector<DownloadedSoftwareRecord> downloads;
    std::vector<TemplateTask> sequence;
    std::vector<std::string> labels;
  };
  // The expected labels show depth-first order with dependencies first. An installer already run,
  // whether reached as a dependency or as a top-level package, is skipped later in the sequence,
  // and type and id are trimmed of white space. In the second case C is not repeated under B
  // although its path differs in case, and E runs just before B.
  const Case cases[] = {
      {"shared dependency",
       {Package("A", "A/a.msi", {Package("C", "C/c.msi")}),
        Package("B", "B/b.msi", {Package("C", "C/c.msi")})},
       {Software("A"), RunScript(kSetupId), Software("B")},
       {"C app", "A app", "Setup Tools", "B app"}},
      {"nested and shared in another letter case",
       SharedDownloads(),
       {Software("A"), RunScript(kSetupId), Software("B")},
       {"D app", "C app", "A app", "Setup Tools", "E app", "B app"}},
      {"a package already run as a dependency",
       SharedDownloads(),
       {Software("A"), Software("C")},
       {"D app", "C app", "A app"}},
      {"a package before the package that needs it",
       SharedDownloads(),
       {Software("C"), Software("A")},
       {"D app", "C app", "A app"}},
      {"white space around ids",
       SharedDownloads(),
       {{" software ", " C\t", ""}},
       {"D app", "C app"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only SetupScript is known, so kSetupId resolves to "Setup Tools".
    Result<std::vector<RunTask>> tasks =
        OrderRunTasks(WithTasks(c.sequence), {SetupScript()}, c.downloads);
    ASSERT_TRUE(tasks) << tasks.error().message();
    EXPECT_EQ(Labels(*tasks), c.labels);
  }
}

TEST(DeployerRunTasks, FillsSoftwareAndScriptTasks) {
  // Scripts are found by id whatever their order in the list; VendorScript comes first here.
  Result<std::vector<RunTask>> tasks =
      OrderRunTasks(WithTasks({RunScript(kSetupId), Software("E"), RunScript(kVendorId)}),
                    {VendorScript(), SetupScript()}, {Package("E", "Shared.E/./e.msi")});
  ASSERT_TRUE(tasks) << tasks.error().message();
  // Installer paths gain a Software/ prefix and lose "./" segments. Script tasks point at
  // Scripts/<id>.ps1 and at Software/ plus the script's asset folder. The auto-install script gets
  // its single installer asset in place of a script file.
  std::vector<RunTask> expected = {
      {.kind = "script",
       .label = "Setup Tools",
       .scriptId = kSetupId,
       .scriptName = "Setup Tools",
       .script = "Scripts/" + kSetupId + ".ps1",
       .assetFolder = "Software/custom/Setup Tools"},
      {.kind = "software",
       .label = "E app",
       .packageId = "E",
       .version = "1.0",
       .installer = "Software/Shared.E/e.msi",
       .sha256 = kHash},
      {.kind = "script",
       .label = "Vendor App",
       .installer = "Software/custom/Vendor App/setup.EXE",
       .scriptId = kVendorId,
       .scriptName = "Vendor App",
       .autoSoftwareInstall = true,
       .assetFolder = "Software/custom/Vendor App"},
  };
  EXPECT_EQ(*tasks, expected);
}

TEST(DeployerRunTasks, AcceptsDependenciesNestedToTheLimit) {
  // chain(depth) builds P0 -> P1 -> ... -> Pdepth from the innermost record outward, depth + 1
  // packages in all; with depth 3, P3 is wrapped by P2, then P1, then P0.
  auto chain = [](int depth) {
    DownloadedSoftwareRecord record =
        Package("P" + std::to_string(depth), "p/" + std::to_string(depth));
    for (int level = depth - 1; level >= 0; --level) {
      record = Package("P" + std::to_string(level), "p/" + std::to_string(level), {record});
    }
    return record;
  };
  Result<std::vector<RunTask>> tasks =
      OrderRunTasks(WithTasks({Software("P0")}), {}, {chain(kMaxDependencyNesting)});
  ASSERT_TRUE(tasks) << tasks.error().message();
  // At the limit every package runs, deepest first and P0 last.
  ASSERT_EQ(tasks->size(), static_cast<size_t>(kMaxDependencyNesting) + 1);
  EXPECT_EQ(tasks->front().packageId, "P" + std::to_string(kMaxDependencyNesting));
  EXPECT_EQ(tasks->back().packageId, "P0");

  // One level more is refused, naming the top package; the message states the limit as 8.
  tasks = OrderRunTasks(WithTasks({Software("P0")}), {}, {chain(kMaxDependencyNesting + 1)});
  ASSERT_FALSE(tasks);
  EXPECT_EQ(tasks.error().message(),
            "software package \"P0\" has dependencies nested deeper than 8 levels");
}

TEST(DeployerRunTasks, RefusesWhatCannotRun) {
  // noInstaller drops setup.EXE and leaves only readme.txt, while twoInstallers adds an .msi
  // beside it. The Setup Tools variants add an asset in another script's folder, or one whose ".."
  // segments climb out of its own.
  Script noInstaller = VendorScript();
  noInstaller.assets.pop_back();
  Script twoInstallers = VendorScript();
  twoInstallers.assets.push_back({"other.msi", "custom/Vendor App/other.msi"});
  Script strayAsset = SetupScript();
  strayAsset.assets.push_back({"x.txt", "custom/Other/x.txt"});
  Script climbingAsset = SetupScript();
  climbingAsset.assets.push_back({"x.txt", "custom/Setup Tools/../../../x.txt"});
  // A failed download with no installer path is refused the same way as a package that was never
  // downloaded.
  DownloadedSoftwareRecord failed = Package("F", "");
  failed.status = kDownloadStatusFailed;
  struct Case {
    std::string name;
    std::vector<TemplateTask> sequence;
    std::vector<Script> scripts;
    std::vector<DownloadedSoftwareRecord> downloads;
    std::string message;
  };
  // Messages are matched as substrings, so some cases check only the part that matters. The cycle
  // case shows identity is by package id, not path: the inner A at "a/A.msi" still closes the
  // cycle. A bad dependency path names the dependency's package, not the one asked for.
  const Case cases[] = {
      {"missing script",
       {RunScript("script-gone")},
       {SetupScript()},
       {},
       "script \"script-gone\" no longer exists"},
      {"missing package",
       {Software("Not.There")},
       {},
       SharedDownloads(),
       "software package \"Not.There\" is not currently downloaded"},
      {"failed download",
       {Software("F")},
       {},
       {failed},
       "software package \"F\" is not currently downloaded"},
      {"only a dependency, not a package of its own",
       {Software("D")},
       {},
       SharedDownloads(),
       "software package \"D\" is not currently downloaded"},
      {"completed without an installer",
       {Software("A")},
       {},
       {Package("A", "")},
       "software package \"A\" has no installer"},
      {"dependency without an installer",
       {Software("A")},
       {},
       {Package("A", "A/a.msi", {Package("Dep.X", "")})},
       "dependency \"Dep.X\" of software package \"A\" has no installer"},
      {"dependency cycle",
       {Software("A")},
       {},
       {Package("A", "A/a.msi", {Package("X", "X/x.msi", {Package("A", "a/A.msi")})})},
       "software package \"A\" has a dependency cycle through \"A\""},
      {"installer path climbing out",
       {Software("A")},
       {},
       {Package("A", "../../Windows/a.msi")},
       "software package \"A\": path \"../../Windows/a.msi\" is not inside Softwares"},
      {"dependency installer path rooted",
       {Software("A")},
       {},
       {Package("A", "A/a.msi", {Package("X", "C:/x.msi")})},
       "software package \"X\": path \"C:/x.msi\" is not inside Softwares"},
      {"auto install without an installer asset",
       {RunScript(kVendorId)},
       {noInstaller},
       {},
       "script \"Vendor App\" installs software but has 0 .exe or .msi assets; it needs exactly "
       "one"},
      {"auto install with two installer assets",
       {RunScript(kVendorId)},
       {twoInstallers},
       {},
       "script \"Vendor App\" installs software but has 2 .exe or .msi assets"},
      {"asset outside the script's folder",
       {RunScript(kSetupId)},
       {strayAsset},
       {},
       "script \"Setup Tools\" has asset \"custom/Other/x.txt\" outside its folder"},
      {"asset climbing out",
       {RunScript(kSetupId)},
       {climbingAsset},
       {},
       "has asset \"custom/Setup Tools/../../../x.txt\" outside its folder"},
      {"unknown task type", {{"reboot", "", ""}}, {}, {}, "unsupported type \"reboot\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<RunTask>> tasks =
        OrderRunTasks(WithTasks(c.sequence), c.scripts, c.downloads);
    ASSERT_FALSE(tasks);
    EXPECT_NE(tasks.error().message().find(c.message), std::string::npos)
        << tasks.error().message();
  }
}

class DeployerRunFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Orders A, Setup Tools, B and Vendor App over SharedDownloads into seven tasks: D, C, A,
    // Setup Tools, E, B and Vendor App. The 1-based task numbers in the CheckRunFiles message rely
    // on this order.
    Result<std::vector<RunTask>> ordered = OrderRunTasks(
        WithTasks({Software("A"), RunScript(kSetupId), Software("B"), RunScript(kVendorId)}),
        scripts_, SharedDownloads());
    ASSERT_TRUE(ordered) << ordered.error().message();
    tasks_ = *ordered;
  }
  fs::path Softwares() const { return dir_.path() / "Softwares"; }
  // Creates each file under Softwares with its parent folders. The content "x" does not matter to
  // the check, only that a regular file exists.
  void PutAll(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      ASSERT_TRUE(platform::MakeDirs((Softwares() / file).parent_path()));
      ASSERT_TRUE(platform::WriteFile(Softwares() / file, "x"));
    }
  }

  TempDir dir_;
  std::vector<Script> scripts_ = {SetupScript(), VendorScript()};
  std::vector<RunTask> tasks_;
};

TEST_F(DeployerRunFiles, ListsEveryNeededFileOnce) {
  // Each file appears once, in byte order, so the upper-case folders sort before "custom/". C
  // appears only as Shared.C/c.msi, not as B's shared.c/C.MSI.
  EXPECT_EQ(FilesToCopy(tasks_, scripts_),
            (std::vector<std::string>{
                "Shared.C/c.msi", "Shared.D/d.exe", "Shared.E/e.msi", "Vendor.A/a.msi",
                "Vendor.B/b.exe", "custom/Setup Tools/a.txt", "custom/Setup Tools/sub/conf.ini",
                "custom/Vendor App/readme.txt", "custom/Vendor App/setup.EXE"}));
}

TEST_F(DeployerRunFiles, ChecksEveryFileBeforeAnyDiskIsTouched) {
  std::vector<std::string> files = FilesToCopy(tasks_, scripts_);
  PutAll(files);
  EXPECT_TRUE(CheckRunFiles(tasks_, files, Softwares()));

  // Removing e.msi and turning conf.ini into a folder gives two problems, and both are reported,
  // one per line. Each line names the file and the 1-based number and label of the task that needs
  // it. E (task 5) comes before Setup Tools (task 4), so the lines follow the file order rather
  // than the task order.
  ASSERT_TRUE(platform::RemoveEntry(Softwares() / "Shared.E/e.msi"));
  ASSERT_TRUE(platform::RemoveEntry(Softwares() / "custom/Setup Tools/sub/conf.ini"));
  ASSERT_TRUE(platform::MakeDirs(Softwares() / "custom/Setup Tools/sub/conf.ini"));
  Status checked = CheckRunFiles(tasks_, files, Softwares());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "task 5 (\"E app\") needs Softwares/Shared.E/e.msi, which is missing\n"
            "task 4 (\"Setup Tools\") needs Softwares/custom/Setup Tools/sub/conf.ini, which is "
            "not a regular file");
}

TEST_F(DeployerRunFiles, RoundTripsThroughTheFile) {
  // The quotes in the template name must survive escaping, and the serialized text separates key
  // and value with ": ", as the substring check requires.
  std::string text = SerializeRunTasks("Office \"2024\"", tasks_);
  Result<RunList> parsed = ParseRunTasks(text);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->templateName, "Office \"2024\"");
  EXPECT_EQ(parsed->tasks, tasks_);
  EXPECT_NE(text.find("\"assetFolder\": \"Software/custom/Setup Tools\""), std::string::npos)
      << text;
}

TEST(DeployerRunTasksFile, ReadsKeysInAnyCaseAndIgnoresUnknownOnes) {
  // Key names match in any letter case, unknown keys such as "future" and "retries" are skipped,
  // and a null sha256 is accepted.
  Result<RunList> parsed = ParseRunTasks(R"({"TEMPLATENAME": "T", "future": [1], "tasks": [
      {"Kind": "software", "label": "7-Zip", "installer": "Software/7zip/7z.msi",
       "sha256": null, "retries": 3}]})");
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->templateName, "T");
  ASSERT_EQ(parsed->tasks.size(), 1u);
  EXPECT_EQ(parsed->tasks[0].kind, "software");
  EXPECT_EQ(parsed->tasks[0].installer, "Software/7zip/7z.msi");
}

TEST(DeployerRunTasksFile, RefusesTasksThatLeaveTheirFolder) {
  // Every file starts with a valid task, so the case under test is always task 2 in messages.
  auto file = [](const std::string& task) {
    return R"({"templateName": "T", "tasks": [{"kind": "software", "label": "ok",
      "installer": "Software/ok.msi"}, )" +
           task + "]}";
  };
  struct Case {
    std::string name;
    std::string task;
    std::string message;
  };
  // Installer paths must stay under Software/ after ".." and back-slash separators are resolved,
  // and may be neither rooted nor the folder itself. Scripts must stay under Scripts/ and asset
  // folders under Software/custom/. An auto-install script needs an installer, a plain one needs a
  // script, a hash must be well formed and each value must have the expected JSON type.
  const Case cases[] = {
      {"installer climbing out",
       R"({"kind": "software", "label": "x", "installer": "Software/../../Windows/x.exe"})",
       "task 2 (\"x\"): installer \"Software/../../Windows/x.exe\" is not inside Software/ of the "
       "run folder"},
      {"installer in another folder of the run folder",
       R"({"kind": "software", "label": "x", "installer": "Software/../Scripts/x.exe"})",
       "is not inside Software/"},
      {"installer with back-slashes climbing out",
       R"({"kind": "software", "label": "x", "installer": "Software\\..\\..\\x.exe"})",
       "is not inside Software/"},
      {"rooted installer",
       R"({"kind": "software", "label": "x", "installer": "C:/Software/x.exe"})",
       "is not inside Software/"},
      {"the folder itself", R"({"kind": "software", "label": "x", "installer": "Software/."})",
       "is not inside Software/"},
      {"no installer", R"({"kind": "software", "label": "x"})", "task 2 (\"x\") has no installer"},
      {"script climbing out",
       R"({"kind": "script", "label": "s", "script": "Scripts/../../s.ps1",
           "assetFolder": "Software/custom/s"})",
       "task 2 (\"s\"): script \"Scripts/../../s.ps1\" is not inside Scripts/"},
      {"asset folder climbing out",
       R"({"kind": "script", "label": "s", "script": "Scripts/s.ps1",
           "assetFolder": "Software/custom/../../../Users"})",
       "asset folder \"Software/custom/../../../Users\" is not inside Software/custom/"},
      {"auto install without installer",
       R"({"kind": "script", "label": "s", "autoSoftwareInstall": true,
           "assetFolder": "Software/custom/s"})",
       "task 2 (\"s\") has no installer"},
      {"script without a script",
       R"({"kind": "script", "label": "s", "assetFolder": "Software/custom/s"})",
       "task 2 (\"s\") has no script"},
      {"malformed hash",
       R"({"kind": "software", "label": "x", "installer": "Software/x.msi", "sha256": "abc"})",
       "task 2 (\"x\") has a malformed SHA-256"},
      {"unknown kind", R"({"kind": "reboot", "label": "r"})", "task 2 (\"r\") is of unknown kind"},
      {"wrong value type", R"({"kind": "software", "label": 5})", "\"label\" is not a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<RunList> parsed = ParseRunTasks(file(c.task));
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().message().find(c.message), std::string::npos)
        << parsed.error().message();
  }
  // Empty text, a top-level array, a tasks value that is not an array and a task that is not an
  // object are all refused.
  for (std::string_view text : {"", "[]", "{\"tasks\": {}}", "{\"tasks\": [1]}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseRunTasks(text));
  }
}

}  // namespace
}  // namespace brevault::deployer
