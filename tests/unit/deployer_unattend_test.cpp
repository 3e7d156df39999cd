/*
 * Checks EncodeUnattendPassword against encodings worked out independently, and checks
 * BuildUnattendXml by parsing its answer file with pugixml. ExpectAccounts holds the shared
 * checks: the oobeSystem pass's Shell-Setup component, its hidden OOBE pages, and one LocalAccount
 * per account, in input order. Each LocalAccount must have its mapped group and an encoded
 * password that never appears in clear. Refusal cases check that the message names the problem
 * without carrying any password.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "common/base64.h"
#include "common/text.h"
#include "deployer/unattend.h"

namespace brevault::deployer {
namespace {

// Encodings worked out apart from the code under test (Base64 of UTF-16LE password+"Password").
TEST(DeployerUnattend, EncodesPasswordsAsSetupReadsThem) {
  // The empty password still encodes the suffix alone; the non-ASCII cases include a character
  // outside the BMP, which takes a surrogate pair in UTF-16.
  struct Case {
    std::string password;
    std::string encoded;
  };
  const Case cases[] = {
      {"", "UABhAHMAcwB3AG8AcgBkAA=="},
      {"abc", "YQBiAGMAUABhAHMAcwB3AG8AcgBkAA=="},
      {"\u00E9\U0001F600", "6QA92ADeUABhAHMAcwB3AG8AcgBkAA=="},
      {"Zo\u00EB \u5BC6\u7801", "WgBvAOsAIADGWwF4UABhAHMAcwB3AG8AcgBkAA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(EncodeUnattendPassword(c.password), c.encoded);
  }
}

// The text of the only child element `name` of `node`, or "<missing>".
std::string ChildText(const pugi::xml_node& node, const char* name) {
  // An absent element yields "<missing>", so a comparison fails with a visible value instead of
  // matching an expected empty string.
  pugi::xml_node child = node.child(name);
  return child ? child.text().as_string() : "<missing>";
}

// Returns the first component child whose name attribute matches, or an empty node that the
// following ASSERT_TRUE catches.
pugi::xml_node Component(const pugi::xml_node& settings, const char* name) {
  return settings.find_child_by_attribute("component", "name", name);
}

// Reverses the encoding for comparison; text that is not Base64 gives a sentinel that cannot equal
// any expected password.
std::string DecodedPassword(const std::string& value) {
  Result<std::string> bytes = Base64Decode(value);
  return bytes ? DecodeUtf16Le(*bytes) : "<not base64>";
}

struct Expected {
  std::string name;
  std::string group;
};

void ExpectAccounts(const std::string& xml, const std::vector<Account>& accounts,
                    const std::vector<Expected>& expected) {
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
  pugi::xml_node root = document.child("unattend");
  EXPECT_STREQ(root.attribute("xmlns").value(), "urn:schemas-microsoft-com:unattend");
  EXPECT_STREQ(root.attribute("xmlns:wcm").value(),
               "http://schemas.microsoft.com/WMIConfig/2002/State");
  // A missing settings node yields empty children, so the assertion on shell also catches a
  // missing oobeSystem pass.
  pugi::xml_node settings = root.find_child_by_attribute("settings", "pass", "oobeSystem");
  pugi::xml_node shell = Component(settings, "Microsoft-Windows-Shell-Setup");
  ASSERT_TRUE(shell) << xml;
  EXPECT_STREQ(shell.attribute("processorArchitecture").value(), "amd64");
  EXPECT_STREQ(shell.attribute("publicKeyToken").value(), "31bf3856ad364e35");
  EXPECT_STREQ(shell.attribute("language").value(), "neutral");
  EXPECT_STREQ(shell.attribute("versionScope").value(), "nonSxS");
  pugi::xml_node oobe = shell.child("OOBE");
  for (const char* hidden :
       {"HideEULAPage", "HideOEMRegistrationScreen", "HideOnlineAccountScreens",
        "HideWirelessSetupInOOBE", "HideLocalAccountScreen"}) {
    EXPECT_EQ(ChildText(oobe, hidden), "true") << hidden;
  }
  EXPECT_EQ(ChildText(oobe, "ProtectYourPC"), "3");

  pugi::xml_node userAccounts = shell.child("UserAccounts");
  // UserAccounts must be present exactly when there are accounts.
  EXPECT_EQ(static_cast<bool>(userAccounts), !accounts.empty());
  std::vector<pugi::xml_node> local;
  for (pugi::xml_node node : userAccounts.child("LocalAccounts").children("LocalAccount")) {
    local.push_back(node);
  }
  // Accounts are compared with the input by index, so the file must keep their order.
  ASSERT_EQ(local.size(), expected.size());
  for (size_t i = 0; i < local.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(local[i].attribute("wcm:action").value(), "add");
    EXPECT_EQ(ChildText(local[i], "Name"), expected[i].name);
    EXPECT_EQ(ChildText(local[i], "DisplayName"), expected[i].name);
    EXPECT_EQ(ChildText(local[i], "Group"), expected[i].group);
    pugi::xml_node password = local[i].child("Password");
    EXPECT_EQ(ChildText(password, "PlainText"), "false");
    // The decoded value must be the password followed by the literal "Password", the same form the
    // encoding cases use.
    EXPECT_EQ(DecodedPassword(ChildText(password, "Value")), accounts[i].password + "Password");
    // The raw password must not appear anywhere in the document.
    EXPECT_EQ(xml.find(accounts[i].password), std::string::npos) << "password in clear";
  }
}

TEST(DeployerUnattend, WritesEachAccountWithItsGroupAndEncodedPassword) {
  struct Case {
    std::string name;
    std::vector<Account> accounts;
    std::vector<Expected> expected;
  };
  // The account type is matched ignoring letter case and surrounding white space, with
  // Administrator mapped to Administrators and Local to Users. Names are trimmed too, and XML
  // specials and non-ASCII text must come back unchanged after parsing.
  const Case cases[] = {
      {"no accounts", {}, {}},
      {"administrator and local user, type in any case",
       {{"Admin", "Adm1n-Secret", "Administrator"}, {"kiosk", "K1osk-Secret", "LOCAL"}},
       {{"Admin", "Administrators"}, {"kiosk", "Users"}}},
      {"XML specials in name and password",
       {{"Tom & Jerry's <\"x\">", "<&pw'\"&amp;>", "administrator"}},
       {{"Tom & Jerry's <\"x\">", "Administrators"}}},
      {"non-ASCII names and passwords",
       {{"Zo\u00EB \u0141ukasz", "p\u00E4ssw\u00F6rd\U0001F600", "Local"},
        {"\u30E6\u30FC\u30B6\u30FC", "\u5BC6\u7801-\U00020000", "Administrator"}},
       {{"Zo\u00EB \u0141ukasz", "Users"}, {"\u30E6\u30FC\u30B6\u30FC", "Administrators"}}},
      {"surrounding white space is not part of the name",
       {{"  Admin\t", "Adm1n-Secret", " Administrator "}},
       {{"Admin", "Administrators"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> xml = BuildUnattendXml(c.accounts, {});
    ASSERT_TRUE(xml) << xml.error().message();
    // The output must begin with this exact UTF-8 declaration, and with no language given no
    // International-Core component is written.
    EXPECT_TRUE(xml->starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    EXPECT_EQ(xml->find("International-Core"), std::string::npos);
    ExpectAccounts(*xml, c.accounts, c.expected);
  }
}

TEST(DeployerUnattend, SetsTheLanguageOnlyWhenGiven) {
  std::vector<Account> accounts = {{"Admin", "Adm1n-Secret", "Administrator"}};
  // With a language, all four locale settings take the same tag.
  Result<std::string> xml = BuildUnattendXml(accounts, {.language = "de-DE"});
  ASSERT_TRUE(xml) << xml.error().message();
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml->c_str()));
  pugi::xml_node settings =
      document.child("unattend").find_child_by_attribute("settings", "pass", "oobeSystem");
  pugi::xml_node international = Component(settings, "Microsoft-Windows-International-Core");
  ASSERT_TRUE(international) << *xml;
  EXPECT_STREQ(international.attribute("publicKeyToken").value(), "31bf3856ad364e35");
  for (const char* setting : {"InputLocale", "SystemLocale", "UILanguage", "UserLocale"}) {
    EXPECT_EQ(ChildText(international, setting), "de-DE") << setting;
  }
  ExpectAccounts(*xml, accounts, {{"Admin", "Administrators"}});
}

TEST(DeployerUnattend, RefusesAccountsSetupCannotCreateWithoutShowingPasswords) {
  const Account admin{"Admin", "Adm1n-Secret", "Administrator"};
  struct Case {
    std::string name;
    std::vector<Account> accounts;
    std::string language;
    std::string message;
  };
  // Accounts are numbered from 1. A name of only white space, including U+00A0, counts as empty.
  // Messages show names with control characters escaped, and leave names that are not valid UTF-8
  // unquoted. Duplicate names are found ignoring case, and a language must be a tag without markup
  // or spaces.
  const Case cases[] = {
      {"empty name", {admin, {"", "Hidden-Pass-1", "Local"}}, "", "account 2 has no user name"},
      {"blank name", {{" \t\u00A0", "Hidden-Pass-1", "Local"}}, "", "account 1 has no user name"},
      {"control character",
       {admin,
        {"bo\x01"
         "b",
         "Hidden-Pass-1", "Local"}},
       "",
       "account 2 (\"bo\\x01b\") has a user name with a character an answer file cannot carry"},
      {"line feed inside", {{"a\nb", "Hidden-Pass-1", "Local"}}, "", "account 1 (\"a\\nb\")"},
      {"non-character U+FFFE", {{"a\uFFFE", "Hidden-Pass-1", "Local"}}, "", "cannot carry"},
      {"invalid UTF-8 name",
       {{"b\xC3(b", "Hidden-Pass-1", "Local"}},
       "",
       "account 1 has a user name that is not UTF-8 text"},
      {"unknown type",
       {admin, {"guest", "Hidden-Pass-1", "Guest"}},
       "",
       "account 2 (\"guest\") has account type \"Guest\"; expected Administrator or Local"},
      {"empty type", {{"guest", "Hidden-Pass-1", ""}}, "", "has account type \"\""},
      {"same name in another case",
       {admin, {"ADMIN", "Hidden-Pass-1", "Local"}},
       "",
       "account 2 (\"ADMIN\") has the same user name as account 1"},
      {"invalid UTF-8 password",
       {{"bob", "Hidden-Pass-1\xFF", "Local"}},
       "",
       "account 1 (\"bob\") has a password that is not UTF-8 text"},
      {"language with markup", {admin}, "<en>", "language \"<en>\" is not a language tag"},
      {"language with a space", {admin}, "en US", "is not a language tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> xml = BuildUnattendXml(c.accounts, {.language = c.language});
    ASSERT_FALSE(xml);
    EXPECT_NE(xml.error().message().find(c.message), std::string::npos) << xml.error().message();
    // No refusal message may contain either password used in these cases, whichever account caused
    // the refusal.
    EXPECT_EQ(xml.error().message().find("Hidden-Pass"), std::string::npos);
    EXPECT_EQ(xml.error().message().find("Adm1n-Secret"), std::string::npos);
  }
}

}  // namespace
}  // namespace brevault::deployer
