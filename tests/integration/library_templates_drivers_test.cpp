// Templates and WinPE drivers through the service's method table on a temporary data home, with
// real scripts and download records behind the task-sequence check.
#include <gtest/gtest.h>

#include "app/app.h"
#include "library/pe_drivers_import.h"
#include "library/scripts.h"
#include "shell/library_template_bindings.h"
#include "software/downloaded_records.h"
#include "support/disk_snapshot.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using testing::LockHolder;
using testing::ReadText;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::TempDir;
using testing::WriteText;

class LibraryTemplatesDriversTest : public ::testing::Test {
 protected:
  // Every test goes through the table that RegisterTemplateAndDriverMethods fills, so a method
  // missing from it shows up in Call as a "no <method>" bad request rather than as a crash.
  void SetUp() override { RegisterTemplateAndDriverMethods(methods_); }

  // Looks the handler up by name and runs it against the shared App with positional JSON
  // arguments; an unknown name becomes a kBadRequest error instead of a null handler being called.
  CallResult Call(const std::string& method, Json args) {
    const MethodHandler* handler = methods_.Find(method);
    if (!handler) return std::unexpected(CallError{CallFailure::kBadRequest, "no " + method});
    return (*handler)(app_, args);
  }
  // The service's error text, or "" on success.
  std::string ErrorOf(const std::string& method, Json args) {
    CallResult result = Call(method, std::move(args));
    // The empty string stands for success, so one EXPECT_EQ can check the whole outcome, error
    // text included.
    return result ? "" : result.error().message;
  }
  // Both folders sit under the scoped data home, so each test starts from an empty root and never
  // sees another test's files.
  fs::path TemplatesDir() const { return home_.root() / "templates"; }
  fs::path Library() const { return home_.root() / "PEDrivers"; }

  // Declared before app_, so the data home exists before App is built and is torn down only after
  // it.
  ScopedDataHome home_;
  App app_;
  MethodRegistry methods_;
};

Json ScriptTask(const std::string& id) { return {{"type", "script"}, {"scriptId", id}}; }
Json SoftwareTask(const std::string& id) { return {{"type", "software"}, {"packageId", id}}; }

DownloadedSoftwareRecord Record(const std::string& packageId, const char* status) {
  DownloadedSoftwareRecord record;
  record.packageId = packageId;
  record.name = packageId;
  record.version = "1.0";
  record.status = status;
  return record;
}

TEST_F(LibraryTemplatesDriversTest, TemplateLifecycleChecksTheTaskSequence) {
  // The script is saved for real so the task-sequence check finds its id; deleting it later turns
  // the same sequence invalid.
  Result<Script> tool = SaveScript(app_, "", "Tool", false, "Write-Host hi", {});
  ASSERT_TRUE(tool) << tool.error().message();
  // One completed and one failed download record let the check tell a downloaded package from one
  // that is merely recorded.
  ASSERT_TRUE(writeDownloadedSoftwareRecordsUnlocked(
      {Record("Pkg.Done", kDownloadStatusCompleted), Record("Pkg.Failed", kDownloadStatusFailed)}));

  Json accounts = Json::array(
      {{{"username", "admin"}, {"password", "S3cret<&>"}, {"accountType", "Administrator"}}});
  Json tasks = Json::array({ScriptTask(tool->id), SoftwareTask("Pkg.Done")});
  // CreateTemplate takes positional arguments: name, accounts, task sequence, autoDownloadDrivers.
  ASSERT_EQ(ErrorOf("CreateTemplate", {"Office PCs", accounts, tasks, true}), "");
  std::string stored = ReadText(TemplatesDir() / "Office PCs.json");
  EXPECT_NE(stored.find(R"("password": "S3cret\u003c\u0026\u003e")"), std::string::npos) << stored;

  CallResult listed = Call("ListTemplates", Json::array());
  ASSERT_TRUE(listed);
  // The listing carries only the name and an account count, never the accounts themselves.
  EXPECT_EQ(listed->dump(), R"([{"Name":"Office PCs","AccountCount":1}])");
  CallResult got = Call("GetTemplate", {"Office PCs"});
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["accounts"][0]["password"], "S3cret<&>");
  EXPECT_EQ((*got)["taskSequence"], tasks);
  EXPECT_EQ((*got)["autoDownloadDrivers"], true);

  Json failed = Json::array({ScriptTask(tool->id), SoftwareTask("Pkg.Failed")});
  // UpdateTemplate takes the old name, the new name, then the same three fields as CreateTemplate;
  // a task on a failed download is refused.
  EXPECT_EQ(ErrorOf("UpdateTemplate", {"Office PCs", "Lab", accounts, failed, false}),
            "software package \"Pkg.Failed\" is not currently downloaded");
  // A refused update leaves the stored file byte for byte as it was, and the rename it asked for
  // does not happen.
  EXPECT_EQ(ReadText(TemplatesDir() / "Office PCs.json"), stored);

  ASSERT_EQ(ErrorOf("UpdateTemplate", {"Office PCs", "Lab", accounts, tasks, false}), "");
  // A successful rename removes the file under the old name rather than leaving a copy.
  EXPECT_FALSE(fs::exists(TemplatesDir() / "Office PCs.json"));
  CallResult renamed = Call("GetTemplate", {"Lab"});
  ASSERT_TRUE(renamed);
  EXPECT_EQ((*renamed)["name"], "Lab");
  EXPECT_EQ((*renamed)["autoDownloadDrivers"], false);

  ASSERT_TRUE(DeleteScript(app_, "Tool"));
  // The sequence was valid when saved; once its script is deleted the same sequence is refused, so
  // the check runs on update as well as on create.
  EXPECT_EQ(ErrorOf("UpdateTemplate", {"Lab", "Lab", accounts, tasks, true}),
            "script " + Quote(tool->id) + " no longer exists");

  EXPECT_EQ(ErrorOf("DeleteTemplate", {"Lab"}), "");
  // Deleting twice reports the missing template instead of succeeding silently.
  EXPECT_EQ(ErrorOf("DeleteTemplate", {"Lab"}), "template \"Lab\" does not exist");
  // A name of only spaces is refused as empty.
  EXPECT_EQ(ErrorOf("CreateTemplate", {"  ", nullptr, nullptr, nullptr}),
            "template name cannot be empty");
  EXPECT_EQ(ErrorOf("CreateTemplate", {"Nulls", nullptr, nullptr, nullptr}), "");
  // With every optional argument null, accounts are stored as null while the task sequence becomes
  // an empty array and autoDownloadDrivers defaults to true; the file is indented by two spaces.
  EXPECT_EQ(ReadText(TemplatesDir() / "Nulls.json"), R"({
  "name": "Nulls",
  "accounts": null,
  "taskSequence": [],
  "autoDownloadDrivers": true
})");
  EXPECT_EQ(ErrorOf("DeleteAllTemplates", Json::array()), "");
  // Deleting all templates removes the templates folder itself, not just its files.
  EXPECT_FALSE(fs::exists(TemplatesDir()));
}

TEST_F(LibraryTemplatesDriversTest, BadAccountArgumentsNeverEchoThePassword) {
  // Three malformed shapes: a numeric accountType, a password given as an array, and accounts as a
  // bare string; each puts the password text where the parser sees it.
  for (const Json& accounts :
       {Json::array({{{"username", "u"}, {"password", "Hunter2"}, {"accountType", 7}}}),
        Json::array({{{"password", Json::array({"Hunter2"})}}}), Json("Hunter2")}) {
    CallResult result = Call("CreateTemplate", {"T", accounts, Json::array(), true});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CallFailure::kBadRequest);
    // The error may name the bad field but must not quote the value, since that value may be the
    // password.
    EXPECT_EQ(result.error().message.find("Hunter2"), std::string::npos) << result.error().message;
  }
  // None of the shapes gets as far as writing the file.
  EXPECT_FALSE(fs::exists(TemplatesDir() / "T.json"));
}

TEST_F(LibraryTemplatesDriversTest, ADriverImportThatFailsHalfWayLeavesTheLibraryExactlyAsBefore) {
  TempDir src;
  WriteText(src.path() / "Storage/Vendor/x64/disk.inf", "[Version]\nClass=SCSIAdapter\n");
  WriteText(src.path() / "Storage/Vendor/x64/disk.sys", std::string(70000, '\7'));
  WriteText(src.path() / "Net/e1000.inf", "[Version]\nClass=Net\n");
  WriteText(src.path() / "Net/e1000.sys", "net");
  WriteText(src.path() / "usb3.inf", "[Version]\n");
  WriteText(src.path() / "usb3.sys", "usb");
  // Importing Storage first gives the library existing content, so the rollback below must keep it
  // intact rather than restore an empty folder.
  ASSERT_EQ(ErrorOf("ImportPEDrivers", {Json::array({(src.path() / "Storage").string()})}), "");

  CallResult treeBefore = Call("GetPEDriverTree", Json::array());
  ASSERT_TRUE(treeBefore);
  // The snapshot covers the whole data home, so a leftover or missing file from the failed import
  // shows up even where the tree listing would not show it.
  auto diskBefore = SnapshotTree(home_.home());

  // The third move cannot happen: an entry of that name turns up in the library meanwhile.
  Status imported =
      importPEDrivers(app_,
                      {(src.path() / "Net").string(), (src.path() / "usb3.inf").string(),
                       (src.path() / "usb3.sys").string()},
                      [&](size_t index, const plannedPEDriverImport& item) {
                        // The hook runs before each planned move with its position; at index 2,
                        // usb3.sys, a file already sits at the destination, so that move fails
                        // after the Net folder and usb3.inf were moved in.
                        if (index == 2) WriteText(Library() / item.destinationName, "in the way");
                      });
  ASSERT_FALSE(imported);
  EXPECT_TRUE(imported.error().message().starts_with(
      "failed to move \"usb3.sys\" into the WinPE drivers folder: "))
      << imported.error().message();
  // Only the blocking file is removed by hand; everything else must already match the snapshot, so
  // both earlier moves were undone.
  fs::remove(Library() / "usb3.sys");
  EXPECT_EQ(SnapshotTree(home_.home()), diskBefore);
  CallResult treeAfter = Call("GetPEDriverTree", Json::array());
  ASSERT_TRUE(treeAfter);
  EXPECT_EQ(*treeAfter, *treeBefore);

  // Importing the same source paths again succeeds, so the undone import left its sources in
  // place.
  ASSERT_EQ(ErrorOf("ImportPEDrivers",
                    {Json::array({(src.path() / "Net").string(), (src.path() / "usb3.inf").string(),
                                  (src.path() / "usb3.sys").string()})}),
            "");
  // Deleting Storage/Vendor removes that subtree but keeps the now empty Storage folder, as the
  // tree below shows.
  EXPECT_EQ(ErrorOf("DeletePEDriver", {"Storage/Vendor"}), "");
  CallResult tree = Call("GetPEDriverTree", Json::array());
  ASSERT_TRUE(tree);
  EXPECT_EQ(
      tree->dump(),
      R"([{"name":"Net","isDirectory":true,"relativePath":"Net","children":[)"
      R"({"name":"e1000.inf","isDirectory":false,"relativePath":"Net/e1000.inf","children":[]},)"
      R"({"name":"e1000.sys","isDirectory":false,"relativePath":"Net/e1000.sys","children":[]}]},)"
      R"({"name":"Storage","isDirectory":true,"relativePath":"Storage","children":[]},)"
      R"({"name":"usb3.inf","isDirectory":false,"relativePath":"usb3.inf","children":[]},)"
      R"({"name":"usb3.sys","isDirectory":false,"relativePath":"usb3.sys","children":[]}])");
}

TEST_F(LibraryTemplatesDriversTest, AFlashBlocksEveryChangeButNoRead) {
  ASSERT_EQ(ErrorOf("CreateTemplate", {"Kept", nullptr, Json::array(), true}), "");
  WriteText(Library() / "old.inf", "old");
  const std::string templatesBusy =
      "deployment templates are busy while another template change or USB flash is in progress";
  const std::string driversBusy =
      "WinPE drivers cannot be changed while a USB flash is in progress";

  // LockHolder keeps flashMu taken for the rest of the test, as a running USB flash would.
  LockHolder flash(app_.flashMu);
  auto before = SnapshotTree(home_.home());
  // Every template change gets the same busy text, whether it would create, update, delete one or
  // delete all.
  EXPECT_EQ(ErrorOf("CreateTemplate", {"New", nullptr, Json::array(), true}), templatesBusy);
  EXPECT_EQ(ErrorOf("UpdateTemplate", {"Kept", "Kept", nullptr, Json::array(), false}),
            templatesBusy);
  EXPECT_EQ(ErrorOf("DeleteTemplate", {"Kept"}), templatesBusy);
  EXPECT_EQ(ErrorOf("DeleteAllTemplates", Json::array()), templatesBusy);
  // "/nowhere" does not exist, yet the busy error comes back, so the lock is checked before the
  // paths are.
  EXPECT_EQ(ErrorOf("ImportPEDrivers", {Json::array({"/nowhere"})}), driversBusy);
  EXPECT_EQ(ErrorOf("DeletePEDriver", {"old.inf"}), driversBusy);
  // None of the refused calls touched the disk.
  EXPECT_EQ(SnapshotTree(home_.home()), before);

  // Reads still succeed while the lock is held.
  EXPECT_EQ(ErrorOf("ListTemplates", Json::array()), "");
  EXPECT_EQ(ErrorOf("GetTemplate", {"Kept"}), "");
  EXPECT_EQ(ErrorOf("GetPEDriverTree", Json::array()), "");
}

}  // namespace
}  // namespace brevault
