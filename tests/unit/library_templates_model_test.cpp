// The template file format: key order, escaping, defaults on read, and errors that never quote
// the file's content.
#include <gtest/gtest.h>

#include "library/templates_model.h"
#include "library/templates_store.h"

namespace brevault {
namespace {

TEST(LibraryTemplatesModelTest, WritesKeysInOrderWithHtmlEscapesAndNoTrailingNewline) {
  // Template fields run name, optional accounts, task sequence, autoDownloadDrivers. Each Account
  // is username, password, accountType, and each TemplateTask is type, packageId, scriptId.
  Template record{"R&D <lab>",
                  std::vector<Account>{{"admin", "p<&>w", "Administrator"}},
                  {{"script", "", "script-1"}, {"software", "Pkg.Id", ""}},
                  false};
  EXPECT_EQ(serializeTemplate(record),
            R"({
  "name": "R\u0026D \u003clab\u003e",
  "accounts": [
    {
      "username": "admin",
      "password": "p\u003c\u0026\u003ew",
      "accountType": "Administrator"
    }
  ],
  "taskSequence": [
    {
      "type": "script",
      "scriptId": "script-1"
    },
    {
      "type": "software",
      "packageId": "Pkg.Id"
    }
  ],
  "autoDownloadDrivers": false
})");
}

// An absent account list and an empty one must stay distinct on disk: nullopt is written as null,
// an engaged empty vector as []. An empty task sequence is written as [] in both cases.
TEST(LibraryTemplatesModelTest, AbsentAccountsAreNullAndEmptyListsStayLists) {
  struct Case {
    std::optional<std::vector<Account>> accounts;
    const char* expected;
  };
  // Both cases share the name "T", an empty task sequence and autoDownloadDrivers true, so only
  // the accounts line differs between the two expected texts.
  for (const Case& c : std::vector<Case>{{std::nullopt, R"({
  "name": "T",
  "accounts": null,
  "taskSequence": [],
  "autoDownloadDrivers": true
})"},
                                         {std::vector<Account>{}, R"({
  "name": "T",
  "accounts": [],
  "taskSequence": [],
  "autoDownloadDrivers": true
})"}}) {
    EXPECT_EQ(serializeTemplate({"T", c.accounts, {}, true}), c.expected);
  }
}

// Keys match whatever their case and unknown keys are skipped. A missing or null
// autoDownloadDrivers reads as true, and null accounts reads as absent. A whole document of `null`
// still parses, giving every default.
TEST(LibraryTemplatesModelTest, ReadsKeysWithoutRegardToCaseAndDefaultsDriversToTrue) {
  struct Case {
    const char* text;
    bool autoDownloadDrivers;
    std::optional<size_t> accountCount;
  };
  // In the fifth case the null entry in the accounts array is kept as an account, so the count is
  // 2, not 1.
  for (const Case& c : std::vector<Case>{
           {R"({"name": "x"})", true, std::nullopt},
           {R"({"autoDownloadDrivers": null})", true, std::nullopt},
           {R"({"AUTODOWNLOADDRIVERS": false, "accounts": null})", false, std::nullopt},
           {R"({"Accounts": [], "unknown": {"a": 1}})", true, 0},
           {R"({"accounts": [{"USERNAME": "a", "Password": "b", "accounttype": "Local"}, null]})",
            true, 2},
           {"null", true, std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    Result<Template> record = parseTemplate(c.text);
    ASSERT_TRUE(record) << record.error().message();
    EXPECT_EQ(record->autoDownloadDrivers, c.autoDownloadDrivers);
    // Absent accounts are mapped to nullopt, so one comparison covers both the absent cases and
    // the counted ones.
    EXPECT_EQ(record->accounts ? std::optional(record->accounts->size()) : std::nullopt,
              c.accountCount);
  }
  // The parser accepts a task item that carries both ScriptID and packageid and keeps both values.
  // Refusing that combination is left to the save-time task-sequence check.
  Result<Template> record = parseTemplate(
      R"({"Name": "n", "accounts": [{"USERNAME": "a", "Password": "b", "accounttype": "Local"}],
          "TaskSequence": [{"TYPE": "script", "ScriptID": "script-1", "packageid": "p"}]})");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "n");
  EXPECT_EQ((*record->accounts)[0].username, "a");
  EXPECT_EQ((*record->accounts)[0].password, "b");
  EXPECT_EQ((*record->accounts)[0].accountType, "Local");
  EXPECT_EQ(record->taskSequence[0].type, "script");
  EXPECT_EQ(record->taskSequence[0].scriptId, "script-1");
  EXPECT_EQ(record->taskSequence[0].packageId, "p");
}

// Each input fails at a different stage: an unterminated string, a raw newline inside a string, a
// bare word, an array where a string belongs, a wrong type on a sibling key, accounts given as a
// string, and a top-level array. Every message must be non-empty and must not contain the password
// text.
TEST(LibraryTemplatesModelTest, ParseErrorsNeverQuoteThePassword) {
  for (const char* text : {
           R"({"accounts": [{"password": "Hunter2Secret)",
           "{\"accounts\": [{\"password\": \"Hunter2\nSecret\"}]}",
           R"({"accounts": [{"password": Hunter2Secret}]})",
           R"({"accounts": [{"password": ["Hunter2Secret"]}]})",
           R"({"accounts": [{"password": "Hunter2Secret", "username": 5}]})",
           R"({"accounts": "Hunter2Secret"})",
           R"(["Hunter2Secret"])",
       }) {
    SCOPED_TRACE(text);
    Result<Template> record = parseTemplate(text);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().message().find("Hunter2"), std::string::npos)
        << record.error().message();
    EXPECT_FALSE(record.error().message().empty());
  }
}

// A password holding a quote and a backslash must survive serialize, parse, serialize. Only the
// two texts are compared, so every field the writer emits is covered.
TEST(LibraryTemplatesModelTest, CanonicalFormSurvivesARoundTrip) {
  Template record{
      "Office PCs", std::vector<Account>{{"u", "p\"\\", "Local"}}, {{"software", "A.B", ""}}, true};
  std::string text = serializeTemplate(record);
  Result<Template> parsed = parseTemplate(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(serializeTemplate(*parsed), text);
}

TEST(LibraryTemplatesModelTest, FileNameIsTheLastElementOfTheName) {
  struct Case {
    const char* name;
    const char* fileName;
  };
  for (const Case& c : std::vector<Case>{{"Office PCs", "Office PCs.json"},
                                         {"  lead", "  lead.json"},
                                         {"a/b\\c", "c.json"},
                                         {"..", "...json"},
                                         {"x/", ".json"}}) {
    EXPECT_EQ(templateFileName(c.name), c.fileName) << c.name;
  }
}

// The one rule the deployment engine and the flash's warning share.
TEST(LibraryTemplatesModelTest, AnAdministratorIsOfThatTypeInAnyCaseWithAUsername) {
  struct Case {
    const char* name;
    std::optional<std::vector<Account>> accounts;
    bool administrator;
  };
  // accountType is compared without regard to case but is not trimmed, so "Administrator " fails.
  // A blank username disqualifies the account, an administrator in any position counts, and empty
  // or absent lists give false.
  const Case cases[] = {
      {"administrator", std::vector<Account>{{"admin", "pw", "Administrator"}}, true},
      {"type in lower case", std::vector<Account>{{"admin", "pw", "administrator"}}, true},
      {"local first, administrator second",
       std::vector<Account>{{"user", "pw", "Local"}, {"admin", "pw", "ADMINISTRATOR"}}, true},
      {"local only", std::vector<Account>{{"user", "pw", "Local"}}, false},
      {"administrator without a username", std::vector<Account>{{"  ", "pw", "Administrator"}},
       false},
      {"type with a space", std::vector<Account>{{"admin", "pw", "Administrator "}}, false},
      {"no accounts", std::vector<Account>{}, false},
      {"accounts absent", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Template record{"T", c.accounts, {}, true};
    EXPECT_EQ(HasAdministratorAccount(record), c.administrator);
  }
}

// What `templates save` warns about: the editor's rules, as advice on a template it stored.
TEST(LibraryTemplatesModel, WarningsForEmptyTemplatesAndMissingAdministrators) {
  // The single script task is enough to make a template non-empty, since no script lookup is done
  // here.
  const std::vector<TemplateTask> tasks = {{"script", "", "s-1"}};
  const Account admin{"admin", "pw", "Administrator"}, local{"user", "pw", "Local"};
  struct Case {
    const char* name;
    std::optional<std::vector<Account>> accounts;
    std::vector<TemplateTask> tasks;
    std::vector<std::string> kinds;
  };
  // No accounts (absent or empty) together with no tasks gives only "empty", not also
  // "administrator". With tasks or a local account, the missing administrator is reported. Any
  // administrator clears both warnings.
  const Case cases[] = {
      {"nothing at all", std::nullopt, {}, {"empty"}},
      {"an empty account list", std::vector<Account>{}, {}, {"empty"}},
      {"tasks only", std::nullopt, tasks, {"administrator"}},
      {"a local account only", std::vector<Account>{local}, {}, {"administrator"}},
      {"an administrator", std::vector<Account>{admin}, {}, {}},
      {"an administrator and tasks", std::vector<Account>{local, admin}, tasks, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> kinds;
    // Warning kinds are collected in the order templateWarnings returns them, so the comparison
    // also fixes that order.
    for (const TemplateWarning& warning : templateWarnings({"Office", c.accounts, c.tasks, true})) {
      kinds.push_back(warning.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
  std::vector<TemplateWarning> empty = templateWarnings({"Office", std::nullopt, {}, true});
  ASSERT_EQ(empty.size(), 1u);
  // The message quotes the template name and is compared whole, so any change to its wording
  // breaks this test.
  EXPECT_EQ(empty[0].message,
            "Template \"Office\" is empty: it has no accounts and no tasks. Add an Administrator "
            "account, which the deployment engine requires, and the software and scripts to run.");
}

}  // namespace
}  // namespace brevault
