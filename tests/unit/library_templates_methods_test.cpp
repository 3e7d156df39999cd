// The six template methods on a temporary data home: names, accounts, renames, deletion,
// listing, and refusals while a flash holds the deployment-data lock.
#include <gtest/gtest.h>

#include <functional>

#include "app/app.h"
#include "library/templates.h"
#include "library/templates_media.h"
#include "support/disk_snapshot.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::LockHolder;
using testing::ReadText;
using testing::ScopedDataHome;
using testing::SnapshotTree;
using testing::WriteText;

// Each test gets its own data home with templates stored as JSON under its templates folder; home_
// is declared first, so it is constructed before the App. Create passes no accounts by default and
// sets the last flag to true, the flag later tests read back as autoDownloadDrivers.
class LibraryTemplatesMethodsTest : public ::testing::Test {
 protected:
  std::filesystem::path TemplatesDir() const { return home_.root() / "templates"; }
  Status Create(const std::string& name, std::optional<std::vector<Account>> accounts = {}) {
    return CreateTemplate(app_, name, accounts, {}, true);
  }

  ScopedDataHome home_;
  App app_;
};

// The file is named after the last element split at either '/' or '\' plus ".json", with leading
// spaces kept, while the file stores the full name. Listing shows file stems sorted with "  lead"
// first, since a space sorts before letters, and GetTemplate("Kiosk") returns the full stored
// name.
TEST_F(LibraryTemplatesMethodsTest, NamesMapToTheFileOfTheirLastElement) {
  struct Case {
    std::string name;
    std::string fileName;
  };
  for (const Case& c : std::vector<Case>{{"Office PCs", "Office PCs.json"},
                                         {"  lead", "  lead.json"},
                                         {"dept/Lab\\Kiosk", "Kiosk.json"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Create(c.name)) << c.name;
    Result<Template> stored = parseTemplate(ReadText(TemplatesDir() / c.fileName));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, c.name);
    // Creating a name a second time is refused, and the message quotes the name.
    Status again = Create(c.name);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(),
              "a template with the name " + Quote(c.name) + " already exists");
  }
  std::vector<std::string> listed;
  for (const TemplateInfo& info : ListTemplates(app_)) listed.push_back(info.Name);
  EXPECT_EQ(listed, (std::vector<std::string>{"  lead", "Kiosk", "Office PCs"}));
  Result<Template> read = GetTemplate(app_, "Kiosk");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "dept/Lab\\Kiosk");
}

// The taken-name check ignores letter case for both creation and renames, and neither refusal
// changes a file.
TEST_F(LibraryTemplatesMethodsTest, NamesDifferingOnlyInLetterCaseAreOneTemplate) {
  ASSERT_TRUE(Create("Office"));
  ASSERT_TRUE(Create("Lab"));
  auto before = SnapshotTree(TemplatesDir());
  Status created = Create("OFFICE");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "a template with the name \"OFFICE\" already exists");
  Status renamed = UpdateTemplate(app_, "Lab", "office", {}, {}, true);
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message(), "a template with the name \"office\" already exists");
  EXPECT_EQ(SnapshotTree(TemplatesDir()), before);

  // A change of letter case alone renames the template itself.
  ASSERT_TRUE(UpdateTemplate(app_, "Lab", "LAB", {}, {}, true));
  std::vector<std::string> listed;
  for (const TemplateInfo& info : ListTemplates(app_)) listed.push_back(info.Name);
  EXPECT_EQ(listed, (std::vector<std::string>{"LAB", "Office"}));
}

// Whitespace-only names count as empty and are refused before anything in the whole home changes;
// a blank new name on update is refused the same way.
TEST_F(LibraryTemplatesMethodsTest, BlankNamesAreRefusedBeforeAnythingIsWritten) {
  for (const char* name : {"", "   ", "\t\n "}) {
    auto before = SnapshotTree(home_.home());
    Status created = Create(name);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().message(), "template name cannot be empty");
    EXPECT_EQ(SnapshotTree(home_.home()), before);
  }
  ASSERT_TRUE(Create("T"));
  Status updated = UpdateTemplate(app_, "T", "  ", std::nullopt, {}, true);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(), "template name cannot be empty");
}

// The system would cut a path short at a NUL byte, so "x\0y" must not become the file "x".
TEST_F(LibraryTemplatesMethodsTest, ANameWithANulByteNamesNoFile) {
  ASSERT_TRUE(Create("x"));
  WriteText(TemplatesDir() / "notes", "kept");
  auto before = SnapshotTree(TemplatesDir());
  // The length is given explicitly so the NUL stays inside the string.
  std::string nul("x\0y", 3);
  Status created = Create(nul);
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().message().starts_with("failed to write template file: "));
  EXPECT_FALSE(UpdateTemplate(app_, "x", nul, std::nullopt, {}, true));
  // "notes\0" must not delete the file notes, and a lone NUL must not name the templates folder
  // itself.
  EXPECT_FALSE(DeleteTemplate(app_, std::string("notes\0", 6)));
  EXPECT_FALSE(DeleteTemplate(app_, std::string("\0", 1)));
  EXPECT_FALSE(GetTemplate(app_, std::string("x\0", 2)));
  EXPECT_EQ(SnapshotTree(TemplatesDir()), before);
}

// Accounts are stored as entered, spaces and markup characters included. No accounts is written as
// null and an empty list as [], and the listing counts both as 0.
TEST_F(LibraryTemplatesMethodsTest, AccountsArePassedThroughAsEntered) {
  std::vector<Account> accounts = {{"admin", " pa ss<&> ", "Administrator"}, {"kiosk", "", "x"}};
  ASSERT_TRUE(Create("T", accounts));
  ASSERT_TRUE(Create("Null"));
  ASSERT_TRUE(Create("Empty", std::vector<Account>{}));

  Result<Template> read = GetTemplate(app_, "T");
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->accounts);
  ASSERT_EQ(read->accounts->size(), 2u);
  EXPECT_EQ((*read->accounts)[0].password, " pa ss<&> ");
  EXPECT_EQ((*read->accounts)[1].accountType, "x");
  EXPECT_NE(ReadText(TemplatesDir() / "Null.json").find("\"accounts\": null"), std::string::npos);
  EXPECT_NE(ReadText(TemplatesDir() / "Empty.json").find("\"accounts\": []"), std::string::npos);

  std::map<std::string, int> counts;
  for (const TemplateInfo& info : ListTemplates(app_)) counts[info.Name] = info.AccountCount;
  EXPECT_EQ(counts, (std::map<std::string, int>{{"Empty", 0}, {"Null", 0}, {"T", 2}}));
}

// Only the permission bits are compared, and they must be exactly 0644; the temporary file must
// not remain.
TEST_F(LibraryTemplatesMethodsTest, FileModeIs0644) {
  ASSERT_TRUE(Create("T"));
  EXPECT_EQ(std::filesystem::status(TemplatesDir() / "T.json").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms(0644));
  EXPECT_FALSE(std::filesystem::exists(TemplatesDir() / "T.json.tmp"));
}

// An update with the flag false is read back as false. A rename onto a taken name and an update of
// a missing name are both refused without changing a file.
TEST_F(LibraryTemplatesMethodsTest, UpdateOverwritesRenamesAndRefusesTakenNames) {
  ASSERT_TRUE(Create("A"));
  ASSERT_TRUE(Create("B"));
  ASSERT_TRUE(UpdateTemplate(app_, "A", "A", std::vector<Account>{{"u", "p", "Local"}}, {}, false));
  Result<Template> a = GetTemplate(app_, "A");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->autoDownloadDrivers);
  EXPECT_EQ(a->accounts->size(), 1u);

  auto before = SnapshotTree(TemplatesDir());
  Status taken = UpdateTemplate(app_, "A", "B", std::nullopt, {}, true);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message(), "a template with the name \"B\" already exists");
  Status missing = UpdateTemplate(app_, "Gone", "C", std::nullopt, {}, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "template \"Gone\" does not exist");
  EXPECT_EQ(SnapshotTree(TemplatesDir()), before);

  ASSERT_TRUE(UpdateTemplate(app_, "A", "C", std::nullopt, {}, true));
  EXPECT_FALSE(std::filesystem::exists(TemplatesDir() / "A.json"));
  Result<Template> c = GetTemplate(app_, "C");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "C");
  // Passing no accounts on update replaces the stored list rather than keeping it, and the rename
  // removes the old file.
  EXPECT_FALSE(c->accounts);
}

// A successful delete leaves exactly one entry, and a later read reports a read failure.
// DeleteAllTemplates removes the whole folder.
TEST_F(LibraryTemplatesMethodsTest, DeleteRemovesOneFileAndDeleteAllTheFolder) {
  ASSERT_TRUE(Create("A"));
  ASSERT_TRUE(Create("B"));
  Status missing = DeleteTemplate(app_, "Nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "template \"Nope\" does not exist");
  ASSERT_TRUE(DeleteTemplate(app_, "A"));
  EXPECT_EQ(SnapshotTree(TemplatesDir()).size(), 1u);
  Result<Template> gone = GetTemplate(app_, "A");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message().starts_with("failed to read template: "));

  ASSERT_TRUE(DeleteAllTemplates(app_));
  EXPECT_FALSE(std::filesystem::exists(TemplatesDir()));
  EXPECT_TRUE(DeleteAllTemplates(app_));  // a missing folder is success
}

// The listing never fails: what cannot be read is skipped, and a folder that cannot be listed
// (here a link, which is never followed, or a file in its place) gives an empty list.
TEST_F(LibraryTemplatesMethodsTest, ListingNeverFails) {
  // The dangling link named gone.json is skipped, not followed.
  ASSERT_TRUE(Create("kept"));
  std::filesystem::create_symlink(home_.root() / "nowhere.json", TemplatesDir() / "gone.json");
  std::vector<std::string> listed;
  for (const TemplateInfo& info : ListTemplates(app_)) listed.push_back(info.Name);
  EXPECT_EQ(listed, std::vector<std::string>{"kept"});

  std::filesystem::path elsewhere = home_.root() / "elsewhere";
  // The templates folder is moved aside and replaced by a link to it, so the folder itself is now
  // a link, which listing refuses to follow.
  std::filesystem::rename(TemplatesDir(), elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, TemplatesDir());
  EXPECT_TRUE(ListTemplates(app_).empty());

  std::filesystem::remove(TemplatesDir());
  WriteText(TemplatesDir(), "not a folder");
  EXPECT_TRUE(ListTemplates(app_).empty());
}

TEST_F(LibraryTemplatesMethodsTest, ListingSkipsFoldersAndOtherFilesAndKeepsCorruptOnes) {
  EXPECT_TRUE(ListTemplates(app_).empty());
  EXPECT_TRUE(std::filesystem::is_directory(TemplatesDir()));

  WriteText(TemplatesDir() / "notes.txt", "{}");
  WriteText(TemplatesDir() / "x.json.tmp", "{}");
  std::filesystem::create_directories(TemplatesDir() / "folder.json");
  WriteText(TemplatesDir() / "bad.json", R"({"accounts": [{"password": "Hunter2)");
  WriteText(TemplatesDir() / "Zed.json", R"({"accounts": [{}, {}]})");
  WriteText(TemplatesDir() / "alpha.json", R"({"accounts": [{}]})");

  std::vector<std::pair<std::string, int>> rows;
  for (const TemplateInfo& info : ListTemplates(app_))
    rows.emplace_back(info.Name, info.AccountCount);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"Zed", 2}, {"alpha", 1}, {"bad", 0}}));

  // The parse error must not echo the file's contents, so the password text never appears.
  Result<Template> bad = GetTemplate(app_, "bad");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("failed to parse template: "));
  EXPECT_EQ(bad.error().message().find("Hunter2"), std::string::npos) << bad.error().message();
}

TEST_F(LibraryTemplatesMethodsTest, AMissingDriversKeyReadsAsTrueAndIsWrittenToTheMedia) {
  WriteText(TemplatesDir() / "Old.json",
            R"({"NAME": "Old", "accounts": [{"username": "a", "password": "p&q"}], "x": 1})");
  Result<Template> read = GetTemplate(app_, "Old");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->autoDownloadDrivers);

  std::filesystem::path media = home_.home() / "media.json";
  ASSERT_TRUE(copyTemplateToMedia(TemplatesDir() / "Old.json", media));
  EXPECT_EQ(ReadText(media), R"({
  "name": "Old",
  "accounts": [
    {
      "username": "a",
      "password": "p\u0026q",
      "accountType": ""
    }
  ],
  "taskSequence": [],
  "autoDownloadDrivers": true
})");
  EXPECT_EQ(std::filesystem::status(media).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

// Each failing step names itself with its own prefix: read, parse or write. A failed parse creates
// no media file and keeps the password out of the message. Writing into a missing folder fails at
// the write step.
TEST_F(LibraryTemplatesMethodsTest, MediaCopyErrorsNameTheStepAndNeverThePassword) {
  WriteText(TemplatesDir() / "Bad.json", R"({"accounts": [{"password": "Hunter2)");
  std::filesystem::path media = home_.home() / "media.json";
  Status missing = copyTemplateToMedia(TemplatesDir() / "Nope.json", media);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("failed to read deployment template: "));
  Status corrupt = copyTemplateToMedia(TemplatesDir() / "Bad.json", media);
  ASSERT_FALSE(corrupt);
  EXPECT_TRUE(corrupt.error().message().starts_with("failed to parse deployment template: "));
  EXPECT_EQ(corrupt.error().message().find("Hunter2"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(media));
  WriteText(TemplatesDir() / "Good.json", "{}");
  Status folder = copyTemplateToMedia(TemplatesDir() / "Good.json", home_.home() / "no" / "x");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message().starts_with("failed to write deployment template: "));
}

TEST_F(LibraryTemplatesMethodsTest, EveryChangeIsRefusedWhileAFlashHoldsTheLock) {
  ASSERT_TRUE(Create("Kept", std::vector<Account>{{"u", "p", "Local"}}));
  struct Case {
    const char* what;
    std::function<Status()> change;
  };
  std::vector<Case> cases = {
      {"create", [&] { return Create("New"); }},
      {"update", [&] { return UpdateTemplate(app_, "Kept", "Kept", std::nullopt, {}, false); }},
      {"rename", [&] { return UpdateTemplate(app_, "Kept", "Other", std::nullopt, {}, true); }},
      {"delete", [&] { return DeleteTemplate(app_, "Kept"); }},
      {"delete all", [&] { return DeleteAllTemplates(app_); }},
  };
  // The lock is held on this thread for every case; each change is refused at once instead of
  // blocking.
  LockHolder flash(app_.flashMu);
  auto before = SnapshotTree(home_.home());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status changed = c.change();
    ASSERT_FALSE(changed);
    // Every change type must fail with ErrTemplatesBusy and leave the home unchanged, while reads
    // and listing still succeed.
    EXPECT_TRUE(changed.error().Is(ErrTemplatesBusy));
    EXPECT_EQ(changed.error().message(),
              "deployment templates are busy while another template change or USB flash is in "
              "progress");
    EXPECT_EQ(SnapshotTree(home_.home()), before);
  }
  EXPECT_TRUE(GetTemplate(app_, "Kept"));
  EXPECT_EQ(ListTemplates(app_).size(), 1u);
  flash.Release();
  EXPECT_TRUE(Create("New"));  // the lock is free again after the refusals
}

}  // namespace
}  // namespace brevault
