// The warnings the Flash screen and `usb flash` show before the wipe: no edition chosen while the
// image holds several, and a template the deployment engine refuses for want of an
// Administrator account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "library/templates.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"
#include "usb/flash_warnings.h"

namespace brevault {
namespace {

const std::vector<Account> kAdmin = {{"admin", "pw", "Administrator"}};
const std::vector<Account> kLocal = {{"user", "pw", "Local"}};

std::vector<std::string> Kinds(const std::vector<FlashWarning>& warnings) {
  std::vector<std::string> kinds;
  for (const FlashWarning& warning : warnings) {
    kinds.push_back(warning.kind +
                    (warning.templateName.empty() ? "" : " " + warning.templateName));
  }
  return kinds;
}

TEST(UsbFlashWarningsTest, WarnsOfAnUnchosenEditionAndOfTemplatesWithoutAnAdministrator) {
  struct Case {
    const char* name;
    usb::EditionChoice edition;
    std::vector<usb::NamedTemplate> templates;
    std::vector<std::string> kinds;
  };
  usb::NamedTemplate office{"Office", {"Office", kAdmin, {}, true}};
  usb::NamedTemplate lab{"Lab", {"Lab", kLocal, {}, true}};
  usb::NamedTemplate kiosk{"Kiosk", {"Kiosk", std::nullopt, {}, true}};
  const Case cases[] = {
      {"edition chosen, administrator", {true, 0}, {office}, {}},
      {"three editions, none chosen", {false, 3}, {office}, {"edition"}},
      // The engine takes the only edition without asking.
      {"one edition, none chosen", {false, 1}, {office}, {}},
      // Whether an unreadable image holds several is not known: the flash says what is wrong.
      {"image unreadable", {false, 0}, {office}, {}},
      {"local accounts only, and none at all",
       {true, 0},
       {office, lab, kiosk},
       {"administrator Lab", "administrator Kiosk"}},
      {"both", {false, 2}, {lab}, {"edition", "administrator Lab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kinds(usb::flashWarnings(c.edition, c.templates)), c.kinds);
  }
}

TEST(UsbFlashWarningsTest, SaysWhatTheEngineDoesAndWhereToChangeIt) {
  std::vector<FlashWarning> warnings =
      usb::flashWarnings({false, 3}, {{"R&D \"lab\"", {"R&D \"lab\"", kLocal, {}, true}}});
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(Json(warnings[0]),
            Json::parse(R"({"kind": "edition", "template": "", "message": "No Windows edition )"
                        R"(was chosen in Setup, so the USB drive carries all 3 editions of the )"
                        R"(image and the deployment engine will ask on the PC which one to )"
                        R"(install. Choose an edition in Setup to install it without asking."})"));
  EXPECT_EQ(warnings[1].templateName, "R&D \"lab\"");
  EXPECT_EQ(warnings[1].message,
            "Template \"R&D \\\"lab\\\"\" has no Administrator account: the deployment engine "
            "refuses it on the PC, since the installed Windows would have no one to sign in as "
            "an administrator. Add an Administrator account to it in Templates.");
}

// The service reads the templates as the flash will; one it cannot read, or named twice, it
// leaves to the flash's own refusal.
TEST(UsbFlashWarningsTest, ReadsTheSelectedTemplatesOnce) {
  testing::ScopedDataHome home;
  App app;
  ASSERT_TRUE(CreateTemplate(app, "Office", kAdmin, {}, true));
  ASSERT_TRUE(CreateTemplate(app, "Lab", kLocal, {}, true));
  ASSERT_TRUE(CreateTemplate(app, "Kiosk", std::nullopt, {}, true));
  testing::WriteText(home.root() / "templates" / "Broken.json", "{");

  std::vector<FlashWarning> warnings =
      GetFlashWarnings(app, {"Office", "Lab", "lab", "Missing", "NUL", "Broken", "Kiosk"});
  // Without a prepared image there is no edition to speak of.
  EXPECT_EQ(Kinds(warnings),
            (std::vector<std::string>{"administrator Lab", "administrator Kiosk"}));
  EXPECT_TRUE(GetFlashWarnings(app, {}).empty());
}

}  // namespace
}  // namespace brevault
