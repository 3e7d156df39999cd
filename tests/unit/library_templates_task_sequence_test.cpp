// The task-sequence check of template saves against scripts.json and downloaded.json.
#include <gtest/gtest.h>

#include "app/app.h"
#include "library/templates.h"
#include "library/templates_task_sequence.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::ReadText;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::WriteText;

// Script ids are compared exactly, so "SCRIPT-TOOL" later matches neither of these two entries.
constexpr const char* kScripts = R"({"scripts": [
  {"id": "script-tool", "name": "Tool", "autoSoftwareInstall": false, "scriptContent": "x",
   "assets": []},
  {"id": "script-other", "name": "Other", "autoSoftwareInstall": true, "assets": []}]})";

// Only a top-level entry with status completed counts as downloaded. Pkg.Failed is failed, and
// Pkg.Dep appears only as a dependency of Pkg.Parent, so both are refused.
constexpr const char* kRecords = R"([
  {"packageId": "Pkg.Done", "name": "Done", "version": "1", "status": "completed",
   "installerHash": "", "installerPath": ""},
  {"packageId": "Pkg.Failed", "name": "Failed", "version": "1", "status": "failed",
   "installerHash": "", "installerPath": "", "error": "boom"},
  {"packageId": "Pkg.Parent", "name": "Parent", "version": "1", "status": "completed",
   "installerHash": "", "installerPath": "",
   "dependencies": [{"packageId": "Pkg.Dep", "name": "Dep", "version": "1",
                     "status": "completed", "installerHash": "", "installerPath": ""}]}])";

// These helpers follow the field order type, packageId, scriptId, leaving the unused id empty.
TemplateTask Script(const std::string& id) { return {"script", "", id}; }
TemplateTask Software(const std::string& id) { return {"software", id, ""}; }

class LibraryTemplatesTaskSequenceTest : public ::testing::Test {
 protected:
  // Both sources go under the Softwares folder of the scoped data home before any test saves a
  // template.
  void SetUp() override {
    WriteText(home_.root() / "Softwares" / "scripts.json", kScripts);
    WriteText(home_.root() / "Softwares" / "downloaded.json", kRecords);
  }
  std::filesystem::path TemplatesDir() const { return home_.root() / "templates"; }

  // home_ is declared before app_, so it is constructed first and destroyed last around the App.
  ScopedDataHome home_;
  App app_;
};

// Only the first failing item is reported; the last case has a deleted script before a failed
// package and names the script. An id of only spaces counts as none. The type must match exactly,
// so "Script" and "" are unsupported. The "both ids" message names the item's own id first.
TEST_F(LibraryTemplatesTaskSequenceTest, RefusesTheFirstFailingItemAndWritesNothing) {
  struct Case {
    std::vector<TemplateTask> tasks;
    std::string error;
  };
  std::vector<Case> cases = {
      {{Script("")}, "task sequence item 0 has no script id"},
      {{Software("Pkg.Done"), Script("  ")}, "task sequence item 1 has no script id"},
      {{{"script", "Pkg.Done", "script-tool"}},
       "task sequence item 0 has both a script id and a software package id"},
      {{Script("script-tool"), Script("script-tool")},
       "script \"script-tool\" appears more than once in the task sequence"},
      {{Script("script-deleted")}, "script \"script-deleted\" no longer exists"},
      {{Script("SCRIPT-TOOL")}, "script \"SCRIPT-TOOL\" no longer exists"},
      {{Software("")}, "task sequence item 0 has no software package id"},
      {{{"software", "Pkg.Done", "script-tool"}},
       "task sequence item 0 has both a software package id and a script id"},
      {{Software("Pkg.Done"), Software("Pkg.Done")},
       "software package \"Pkg.Done\" appears more than once in the task sequence"},
      {{Software("Pkg.Failed")}, "software package \"Pkg.Failed\" is not currently downloaded"},
      {{Software("Pkg.Dep")}, "software package \"Pkg.Dep\" is not currently downloaded"},
      {{Software("pkg.done")}, "software package \"pkg.done\" is not currently downloaded"},
      {{Software("Pkg.Missing")}, "software package \"Pkg.Missing\" is not currently downloaded"},
      {{{"Script", "", "script-tool"}}, "task sequence item 0 has unsupported type \"Script\""},
      {{Script("script-tool"), {"", "", ""}}, "task sequence item 1 has unsupported type \"\""},
      {{Script("script-deleted"), Software("Pkg.Failed")},
       "script \"script-deleted\" no longer exists"},
  };
  // The snapshot is taken once before all cases, so every refused create must leave the whole data
  // home as it was, including never creating the templates folder.
  auto before = SnapshotTree(home_.root());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Status created = CreateTemplate(app_, "T", std::nullopt, c.tasks, true);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), c.error);
    EXPECT_EQ(SnapshotTree(home_.root()), before);
  }
}

// Types and ids are trimmed of spaces, tabs and newlines before storing, and order is kept. An
// unused id that trims to empty, such as "  " on a software item, is dropped rather than refused.
TEST_F(LibraryTemplatesTaskSequenceTest, StoresTheTrimmedSequenceInOrder) {
  std::vector<TemplateTask> tasks = {{" software ", "\tPkg.Parent ", ""},
                                     {"script", "", " script-other"},
                                     {"script\n", " ", "script-tool"},
                                     {"software", "Pkg.Done", "  "}};
  ASSERT_TRUE(CreateTemplate(app_, "T", std::nullopt, tasks, true));
  Result<Template> stored = GetTemplate(app_, "T");
  ASSERT_TRUE(stored);
  std::vector<std::string> flat;
  for (const TemplateTask& task : stored->taskSequence) {
    flat.push_back(task.type + "|" + task.packageId + "|" + task.scriptId);
  }
  EXPECT_EQ(flat, (std::vector<std::string>{"software|Pkg.Parent|", "script||script-other",
                                            "script||script-tool", "software|Pkg.Done|"}));
  // An empty sequence normalizes to an empty sequence.
  EXPECT_EQ(normalizeTaskSequence({}).size(), 0u);
}

// Each source is read only when an item needs it. A corrupt downloaded.json goes unnoticed for a
// script-only sequence but fails once a software item is added, under a fixed message prefix.
TEST_F(LibraryTemplatesTaskSequenceTest, ReadsEachSourceOnlyWhenAnItemNeedsIt) {
  WriteText(home_.root() / "Softwares" / "downloaded.json", "[{");
  EXPECT_TRUE(checkTaskSequence(app_, {Script("script-tool")}));
  Status records = checkTaskSequence(app_, {Script("script-tool"), Software("Pkg.Done")});
  ASSERT_FALSE(records);
  EXPECT_TRUE(records.error().message().starts_with("failed to read downloaded software records: "))
      << records.error().message();

  WriteText(home_.root() / "Softwares" / "downloaded.json", kRecords);
  // The whole scripts file is validated, not just the entry for the id being checked, so a bad
  // name at index 0 fails a check for "script-tool".
  WriteText(home_.root() / "Softwares" / "scripts.json", R"({"scripts": [{"name": " Tool"}]})");
  EXPECT_TRUE(checkTaskSequence(app_, {Software("Pkg.Done")}));
  Status scripts = checkTaskSequence(app_, {Script("script-tool")});
  ASSERT_FALSE(scripts);
  EXPECT_EQ(scripts.error().message(),
            "invalid script name at index 0: name must not have leading or trailing whitespace");

  // Both locks are free again once the check is over.
  EXPECT_TRUE(app_.library.scriptsMu.try_lock());
  // try_lock succeeded just above, so the lock must be released here, or later use of the same App
  // would block.
  app_.library.scriptsMu.unlock();
  EXPECT_TRUE(app_.software.downloadedSoftwareRecordsMu.try_lock());
  app_.software.downloadedSoftwareRecordsMu.unlock();
}

// Reading a template never re-checks or rewrites it, so a deleted script surfaces only at the next
// save. That save also renames to T2, and it fails without writing T2.json or changing T.json.
TEST_F(LibraryTemplatesTaskSequenceTest, ADanglingReferenceIsFoundOnTheNextSave) {
  ASSERT_TRUE(CreateTemplate(app_, "T", std::nullopt, {Script("script-other")}, true));
  std::string stored = ReadText(TemplatesDir() / "T.json");
  WriteText(home_.root() / "Softwares" / "scripts.json", R"({"scripts": []})");
  EXPECT_EQ(ReadText(TemplatesDir() / "T.json"), stored);  // reading never rewrites

  Status saved = UpdateTemplate(app_, "T", "T2", std::nullopt, {Script("script-other")}, true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "script \"script-other\" no longer exists");
  EXPECT_EQ(ReadText(TemplatesDir() / "T.json"), stored);
  EXPECT_FALSE(std::filesystem::exists(TemplatesDir() / "T2.json"));
}

}  // namespace
}  // namespace brevault
