/*
 * Integration tests of SaveScript and DeleteScript against a temporary data home, with asset
 * sources written into a separate temporary folder. ScriptWorld builds a fresh library of two
 * scripts through the real API. RefusalCases describes each refusal as arrange, act and
 * expected-message functions. One test runs every case in its own world and snapshots both trees
 * before and after, so a refusal must leave the disk unchanged. The remaining tests cover waiting
 * on the flash lock, trimming and sorting on save, automatic install, letter-case renames,
 * adopting a leftover folder, and a failing folder flush after scripts.json is replaced.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>

#include "app/app.h"
#include "library/scripts.h"
#include "platform/file_system.h"
#include "support/disk_snapshot.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::LockHolder;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::TempDir;

// Turns any result into a string so EXPECT_EQ can compare a refusal message directly; success
// becomes a placeholder that none of the expected messages here match.
template <typename T>
std::string ErrorText(const std::expected<T, Error>& result) {
  return result ? "<success>" : result.error().message();
}

// A read failure comes back as bracketed error text instead of failing the test, so the comparison
// that follows shows what went wrong.
std::string ReadText(const fs::path& path) {
  Result<std::string> text = platform::ReadFile(path);
  return text ? *text : "<" + text.error().message() + ">";
}

// A data home with two scripts: "Tool" (keep.txt and sub/deep.txt) and "Other" (no assets), and
// a folder of source files outside the data home.
class ScriptWorld {
 public:
  // The constructor saves through the real SaveScript, so the library and the custom folder start
  // as a user would leave them: Tool with two assets copied from sources, Other with none. The
  // extra source files are written afterwards, and each holds its own name as content.
  ScriptWorld() {
    Result<Script> tool =
        SaveScript(app, "", "Tool", false, "Write-Host tool",
                   {{"", "custom/Tool/keep.txt", Source("keep.txt", "keep")},
                    {"", "custom/Tool/sub/deep.txt", Source("deep.txt", "deep")}});
    EXPECT_TRUE(tool) << ErrorText(tool);
    Result<Script> other = SaveScript(app, "", "Other", false, "Write-Host other", {});
    EXPECT_TRUE(other) << ErrorText(other);
    for (const char* name : {"a.EXE", "b.msi", "c.txt", "a.exe", "x.txt", "a.txt", "b.txt"}) {
      Source(name, name);
    }
  }

  // One of the source files every world has.
  std::string Src(const std::string& name) const { return (outside.path() / name).string(); }

  // Writes a source file outside the data home and returns its absolute path, the form a pending
  // asset's third field takes.
  std::string Source(const std::string& name, const std::string& content) {
    fs::path path = outside.path() / name;
    EXPECT_TRUE(platform::WriteFile(path, content));
    return path.string();
  }
  // Per-script folders live under Softwares/custom in the data home, the folder that "custom/..."
  // locations are resolved against.
  fs::path Custom() const { return home.root() / "Softwares" / "custom"; }
  fs::path Outside(const std::string& name) const { return outside.path() / name; }
  // A listing failure is recorded as a test failure and yields an empty vector, so callers can
  // keep checking.
  std::vector<Script> Library() {
    Result<std::vector<Script>> scripts = ListScripts(app);
    EXPECT_TRUE(scripts) << ErrorText(scripts);
    return scripts ? *scripts : std::vector<Script>{};
  }

  App app;
  ScopedDataHome home;
  TempDir outside;
};

// Each refusal runs against one fresh world: arrange changes the disk, act returns the error text
// of the refused call, and expected builds the wanted text. Expected is a function because some
// messages quote paths that exist only inside that world.
struct RefusalCase {
  const char* title;
  std::function<void(ScriptWorld&)> arrange;
  std::function<std::string(ScriptWorld&)> act;       // the error text
  std::function<std::string(ScriptWorld&)> expected;  // the wanted error text
};

// Wraps a fixed message for cases whose text does not depend on the world's paths.
std::function<std::string(ScriptWorld&)> Text(std::string text) {
  return [text](ScriptWorld&) { return text; };
}

void Nothing(ScriptWorld&) {}

// Saves over the existing Tool, or renames it when name differs, with fixed code so only the asset
// list varies between cases; returns the error text.
std::string UpdateTool(ScriptWorld& w, std::vector<PendingScriptAsset> assets,
                       const std::string& name = "Tool") {
  return ErrorText(SaveScript(w.app, "Tool", name, false, "Write-Host tool", assets));
}

// Built once and returned by reference; each lambda gets the world it acts on, so the cases share
// no state. Name clashes are found without regard to letter case, and the message quotes the name
// being saved.
const std::vector<RefusalCase>& RefusalCases() {
  static const std::vector<RefusalCase> cases = {
      {"name in other letter case", Nothing,
       [](ScriptWorld& w) { return ErrorText(SaveScript(w.app, "", "tool", false, "x", {})); },
       Text("a script with the name \"tool\" already exists")},
      {"rename onto another script", Nothing,
       [](ScriptWorld& w) { return ErrorText(SaveScript(w.app, "Other", "TOOL", false, "x", {})); },
       Text("a script with the name \"TOOL\" already exists")},
      {"update of a missing script", Nothing,
       [](ScriptWorld& w) {
         // The message quotes the name without the spaces given around the old name.
         return ErrorText(SaveScript(w.app, " Missing ", "Missing", false, "x", {}));
       },
       Text("script \"Missing\" does not exist")},
      {"forbidden character", Nothing,
       [](ScriptWorld& w) { return ErrorText(SaveScript(w.app, "", "Tool-1", false, "x", {})); },
       Text("script name can only contain letters, numbers, and spaces")},
      {"blank code", Nothing,
       [](ScriptWorld& w) {
         // Code made only of whitespace counts as blank, so with automatic install off even an
         // otherwise unchanged update is refused.
         return ErrorText(SaveScript(w.app, "Tool", "Tool", false, " \n\t\r\n ", {}));
       },
       Text("script code is required when automatic custom software install is off")},
      {"two installers", Nothing,
       [](ScriptWorld& w) {
         // Extensions match without regard to case, so ".EXE" counts, and only .exe and .msi are
         // installers; two installers plus a text file give the count 2 in the message.
         return ErrorText(SaveScript(w.app, "", "Setup", true, "",
                                     {{"", "custom/Setup/a.EXE", w.Src("a.EXE")},
                                      {"", "custom/Setup/b.msi", w.Src("b.msi")},
                                      {"", "custom/Setup/c.txt", w.Src("c.txt")}}));
       },
       Text("automatic custom software install cannot run multiple installers; 2 .exe or .msi "
            "assets were added, so write a PowerShell script to install them instead")},
      {"another script's folder", Nothing,
       [](ScriptWorld& w) {
         // Tool may not claim a file under Other's folder even though both lie under custom.
         return UpdateTool(w, {{"", "custom/Other/a.exe", w.Src("a.exe")}});
       },
       Text("asset location \"custom/Other/a.exe\" is outside the \"custom\\\\Tool\" folder")},
      {"climbing out", Nothing,
       [](ScriptWorld& w) {
         // An empty source keeps the stored file. "custom/Tool/../../x.txt" resolves to x.txt,
         // which is still inside Softwares, so it gets the Tool message rather than the custom
         // one.
         return UpdateTool(w, {{"", "custom/Tool/keep.txt", ""},
                               {"", "custom/Tool/../../x.txt", w.Src("x.txt")}});
       },
       Text("asset location \"custom/Tool/../../x.txt\" is outside the \"custom\\\\Tool\" "
            "folder")},
      {"listed twice in other letter case", Nothing,
       [](ScriptWorld& w) {
         // Locations that differ only in letter case are duplicates, and the message names the
         // later one.
         return UpdateTool(w, {{"", "custom/Tool/a.txt", w.Src("a.txt")},
                               {"", "custom/Tool/A.TXT", w.Src("b.txt")}});
       },
       Text("asset \"custom/Tool/A.TXT\" is listed more than once")},
      {"source is a folder", [](ScriptWorld& w) { fs::create_directory(w.Outside("folder")); },
       [](ScriptWorld& w) {
         // A folder given as a source is refused rather than copied.
         return UpdateTool(w, {{"", "custom/Tool/f", w.Outside("folder").string()}});
       },
       [](ScriptWorld& w) {
         return "asset source " + Quote(w.Outside("folder").string()) +
                " is a folder; select individual files";
       }},
      {"source is a link",
       [](ScriptWorld& w) { fs::create_symlink(w.Outside("c.txt"), w.Outside("link.txt")); },
       [](ScriptWorld& w) {
         // A symbolic link as a source is refused instead of being followed to c.txt.
         return UpdateTool(w, {{"", "custom/Tool/keep.txt", ""},
                               {"", "custom/Tool/l.txt", w.Outside("link.txt").string()}});
       },
       [](ScriptWorld& w) {
         return "asset source " + Quote(w.Outside("link.txt").string()) + " is a symbolic link";
       }},
      {"source is missing", Nothing,
       [](ScriptWorld& w) {
         // The lstat error is passed through under the asset-source prefix, showing the source is
         // examined without following links.
         return UpdateTool(w, {{"", "custom/Tool/m.txt", w.Outside("missing.txt").string()}});
       },
       [](ScriptWorld& w) {
         std::string path = w.Outside("missing.txt").string();
         return "failed to read asset source " + Quote(path) + ": lstat " + path +
                ": no such file or directory";
       }},
      {"relative source", Nothing,
       [](ScriptWorld& w) {
         // Sources must be absolute; a bare name is not resolved against the working folder.
         return UpdateTool(w, {{"", "custom/Tool/r.txt", "a.txt"}});
       },
       Text("asset source \"a.txt\" is not an absolute path")},
      {"stored asset is gone", Nothing,
       [](ScriptWorld& w) {
         // An empty source asks to keep a stored file, so naming a file that was never stored is
         // refused instead of being dropped.
         return UpdateTool(w, {{"", "custom/Tool/gone.txt", ""}});
       },
       Text("asset \"custom/Tool/gone.txt\" was not found in the custom folder; add it again from "
            "its source")},
      {"link planted at the destination",
       [](ScriptWorld& w) {
         // A link already at the destination is refused instead of being written through to c.txt
         // outside the data home.
         fs::create_symlink(w.Outside("c.txt"), w.Custom() / "Tool" / "evil.txt");
       },
       [](ScriptWorld& w) {
         return UpdateTool(w, {{"", "custom/Tool/evil.txt", w.Src("b.txt")}});
       },
       [](ScriptWorld& w) {
         return "asset destination " + Quote((w.Custom() / "Tool" / "evil.txt").string()) +
                " is a symbolic link";
       }},
      {"link planted as a sub-folder",
       [](ScriptWorld& w) {
         fs::create_directory(w.Outside("elsewhere"));
         // The link check covers the folders on the way to the destination too; here the message
         // names "linked", not the file.
         fs::create_directory_symlink(w.Outside("elsewhere"), w.Custom() / "Tool" / "linked");
       },
       [](ScriptWorld& w) {
         return UpdateTool(w, {{"", "custom/Tool/linked/x.txt", w.Src("x.txt")}});
       },
       [](ScriptWorld& w) {
         return "asset destination " + Quote((w.Custom() / "Tool" / "linked").string()) +
                " is a symbolic link";
       }},
      {"script folder is a link",
       [](ScriptWorld& w) {
         fs::create_directory(w.Outside("elsewhere"));
         // A new script whose folder name is already taken by a link to a folder is refused as not
         // a directory.
         fs::create_directory_symlink(w.Outside("elsewhere"), w.Custom() / "New");
       },
       [](ScriptWorld& w) {
         return ErrorText(
             SaveScript(w.app, "", "New", false, "x", {{"", "custom/New/x.txt", w.Src("x.txt")}}));
       },
       [](ScriptWorld& w) {
         return "script folder " + Quote((w.Custom() / "New").string()) + " is not a directory";
       }},
      {"rename of a folder holding a link",
       [](ScriptWorld& w) {
         // Renaming moves Tool's folder to Fresh and checks each entry moved, so a link two levels
         // down stops the whole rename.
         fs::create_symlink(w.Outside("c.txt"), w.Custom() / "Tool" / "sub" / "evil.txt");
       },
       [](ScriptWorld& w) {
         return UpdateTool(w, {{"", "custom/Fresh/keep.txt", ""}}, "Fresh");
       },
       [](ScriptWorld& w) {
         return "failed to move script assets to \"Fresh\": asset entry " +
                Quote((w.Custom() / "Tool" / "sub" / "evil.txt").string()) + " is a symbolic link";
       }},
      {"stored library with a bad name",
       [](ScriptWorld& w) {
         // Reading scripts.json rejects a stored name with surrounding spaces, so every save fails
         // until the file is fixed, and the error gives the entry's index.
         ASSERT_TRUE(platform::WriteFile(w.home.root() / "Softwares" / "scripts.json",
                                         R"({"scripts": [{"id": "script-1", "name": " Tool "}]})"));
       },
       [](ScriptWorld& w) { return ErrorText(SaveScript(w.app, "", "New", false, "x", {})); },
       Text("invalid script name at index 0: name must not have leading or trailing whitespace")},
      {"update during a flash", Nothing,
       [](ScriptWorld& w) {
         // While this thread holds flashMu, an update is refused at once, whereas a new script
         // waits (see NewScriptWaitsForARunningFlash).
         LockHolder flash(w.app.flashMu);
         return UpdateTool(w, {{"", "custom/Tool/keep.txt", ""}});
       },
       Text("scripts cannot be changed while a USB flash is in progress")},
      {"deletion during a flash", Nothing,
       [](ScriptWorld& w) {
         LockHolder flash(w.app.flashMu);
         // Deletion is refused the same way while a flash holds the lock.
         return ErrorText(DeleteScript(w.app, "Tool"));
       },
       Text("scripts cannot be changed while a USB flash is in progress")},
      {"deletion of a missing script", Nothing,
       [](ScriptWorld& w) { return ErrorText(DeleteScript(w.app, "Nope")); },
       Text("script \"Nope\" does not exist")},
  };
  return cases;
}

// Once scripts.json has been replaced the change has happened; a folder that cannot be flushed
// afterwards must not turn it into a reported failure that skips the rest of the deletion.
TEST(ScriptSave, AFailingFolderFlushAfterTheRecordIsReplacedIsNotAFailure) {
  ScriptWorld world;
  platform::SetDirectorySyncForTesting(
      [](const fs::path& path) -> Status { return Fail(SystemError("sync", path.string(), 5)); });
  Status deleted = DeleteScript(world.app, "Tool");
  platform::SetDirectorySyncForTesting({});
  EXPECT_TRUE(deleted) << ErrorText(deleted);
  EXPECT_FALSE(fs::exists(world.Custom() / "Tool"));
  std::vector<std::string> names;
  for (const Script& script : world.Library()) names.push_back(script.name);
  EXPECT_EQ(names, std::vector<std::string>{"Other"});
}

// A fresh world per case stops one case's leftovers from reaching the next. The snapshots are
// taken after arrange, so only the refused call itself must change nothing, both in the data home
// and in the sources folder.
TEST(ScriptSave, RefusalsLeaveTheDiskAsItWas) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.title);
    ScriptWorld world;
    c.arrange(world);
    auto dataBefore = SnapshotTree(world.home.root());
    auto outsideBefore = SnapshotTree(world.outside.path());
    EXPECT_EQ(c.act(world), c.expected(world));
    EXPECT_EQ(SnapshotTree(world.home.root()), dataBefore);
    EXPECT_EQ(SnapshotTree(world.outside.path()), outsideBefore);
  }
}

// The flash lock sits in a unique_ptr so it can be released partway through. The save must still
// be pending after 200 ms. Meanwhile listing succeeds, so the waiting save does not hold the
// library lock. Once the lock is released the save finishes and the new script is listed last.
TEST(ScriptSave, NewScriptWaitsForARunningFlash) {
  ScriptWorld world;
  auto flash = std::make_unique<LockHolder>(world.app.flashMu);
  auto saving = std::async(std::launch::async, [&] {
    return SaveScript(world.app, "", "Later", false, "Write-Host later", {});
  });
  EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(world.Library().size(), 2u);  // the library lock stays free meanwhile
  flash.reset();
  Result<Script> saved = saving.get();
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(world.Library().back().name, "Later");
}

// The name is trimmed, the pending asset's first field is ignored, the code is kept byte for byte,
// and backslashes become slashes. Assets are sorted by location, so "custom/My Script/A/c.txt"
// comes before ".../b.txt" because 'A' sorts before 'b'. fileName is the last segment of the
// location.
TEST(ScriptSave, StoresTrimmedNameFreshIdAndSortedAssets) {
  ScriptWorld world;
  Result<Script> saved = SaveScript(world.app, "", " My Script ", false, "  Write-Host 1\n",
                                    {{"ignored", "custom/My Script/b.txt", world.Source("b", "b")},
                                     {"", "custom\\My Script\\A\\c.txt", world.Source("c", "c")}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(saved->name, "My Script");
  EXPECT_TRUE(std::regex_match(saved->id, std::regex("script-[0-9a-f]{32}")));
  EXPECT_EQ(saved->scriptContent, "  Write-Host 1\n");
  ASSERT_EQ(saved->assets.size(), 2u);
  EXPECT_EQ(saved->assets[0].location, "custom/My Script/A/c.txt");
  EXPECT_EQ(saved->assets[0].fileName, "c.txt");
  EXPECT_EQ(saved->assets[1].location, "custom/My Script/b.txt");
  EXPECT_EQ(ReadText(world.Custom() / "My Script" / "A" / "c.txt"), "c");
  EXPECT_EQ(world.Library().back().id, saved->id);
}

// One installer, 7z.EXE, among plain files is accepted; the code is dropped, so the result is
// empty and the stored entry has no scriptContent key at all.
TEST(ScriptSave, AutomaticInstallTakesOneInstallerAndDropsTheCode) {
  ScriptWorld world;
  Result<Script> saved =
      SaveScript(world.app, "", "Seven Zip", true, "Write-Host ignored",
                 {{"", "custom/Seven Zip/7z.EXE", world.Source("7z.exe", "mz")},
                  {"", "custom/Seven Zip/readme.txt", world.Source("readme.txt", "r")},
                  {"", "custom/Seven Zip/config/setup.xml", world.Source("setup.xml", "x")}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(saved->scriptContent, "");
  Json file = Json::parse(ReadText(world.home.root() / "Softwares" / "scripts.json"));
  const Json& stored = file["scripts"].back();
  EXPECT_EQ(stored["name"], "Seven Zip");
  EXPECT_FALSE(stored.contains("scriptContent")) << stored.dump();
}

// The old name "tool" finds "Tool" without regard to case; the ID stays, both files move to the
// TOOL folder, and no Tool folder is left.
TEST(ScriptSave, RenameInLetterCaseKeepsIdAndFiles) {
  ScriptWorld world;
  std::string id = world.Library().front().id;
  Result<Script> saved =
      SaveScript(world.app, "tool", "TOOL", false, "Write-Host tool",
                 {{"", "custom/TOOL/keep.txt", ""}, {"", "custom/TOOL/sub/deep.txt", ""}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(saved->id, id);
  EXPECT_EQ(world.Library().front().name, "TOOL");
  EXPECT_EQ(ReadText(world.Custom() / "TOOL" / "keep.txt"), "keep");
  EXPECT_EQ(ReadText(world.Custom() / "TOOL" / "sub" / "deep.txt"), "deep");
  EXPECT_FALSE(fs::exists(world.Custom() / "Tool"));
}

// A new asset differing only in letter case replaces the stored one: its content is used, the old
// spelling is removed, and fileName takes the new spelling.
TEST(ScriptSave, ReplacingAnAssetByOneInOtherLetterCaseKeepsTheListedFile) {
  ScriptWorld world;
  ASSERT_TRUE(SaveScript(world.app, "Tool", "Tool", false, "x",
                         {{"", "custom/Tool/setup.exe", world.Source("old.exe", "old")}}));
  Result<Script> saved =
      SaveScript(world.app, "Tool", "Tool", false, "x",
                 {{"", "custom/Tool/Setup.exe", world.Source("new.exe", "new")}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(ReadText(world.Custom() / "Tool" / "Setup.exe"), "new");
  EXPECT_FALSE(fs::exists(world.Custom() / "Tool" / "setup.exe"));
  ASSERT_EQ(saved->assets.size(), 1u);
  EXPECT_EQ(saved->assets[0].fileName, "Setup.exe");
}

// Giving the stored file itself as the source leaves its content intact instead of copying the
// file over itself.
TEST(ScriptSave, SourceThatIsAlreadyTheStoredFileIsKeptWhole) {
  ScriptWorld world;
  std::string stored = (world.Custom() / "Tool" / "keep.txt").string();
  Result<Script> saved =
      SaveScript(world.app, "Tool", "Tool", false, "x", {{"", "custom/Tool/keep.txt", stored}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(ReadText(stored), "keep");
}

// A folder already at custom/Fresh with no record is reused for the new script: the listed file is
// kept, and everything else, including the nested folders, is removed.
TEST(ScriptSave, LeftoverFolderIsAdoptedAndPruned) {
  ScriptWorld world;
  ASSERT_TRUE(platform::MakeDirs(world.Custom() / "Fresh" / "stale" / "deeper"));
  ASSERT_TRUE(
      platform::WriteFile(world.Custom() / "Fresh" / "stale" / "deeper" / "old.txt", "old"));
  ASSERT_TRUE(platform::WriteFile(world.Custom() / "Fresh" / "kept.txt", "kept"));
  Result<Script> saved =
      SaveScript(world.app, "", "Fresh", false, "x", {{"", "custom/Fresh/kept.txt", ""}});
  ASSERT_TRUE(saved) << ErrorText(saved);
  EXPECT_EQ(SnapshotTree(world.Custom() / "Fresh"),
            (testing::DiskSnapshot{{"kept.txt", "file:kept"}}));
}

}  // namespace
}  // namespace brevault
