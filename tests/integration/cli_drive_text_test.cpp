// What the command line shows of USB drives: the `usb list` table and the question before a
// wipe, which must tell two sticks of one model apart by device and serial.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/confirm_erase.h"
#include "cli/drive_text.h"

namespace brevault::cli {
namespace {

// Builds a drive record with every field the table and the erase prompt read; all values are
// strings.
Json Drive(std::string id, std::string device, std::string name, std::string size,
           std::string serial, std::string uniqueId, std::string identity) {
  return Json{{"id", id},
              {"device", device},
              {"name", name},
              {"size", size},
              {"serial", serial},
              {"uniqueId", uniqueId},
              {"identityStrength", identity}};
}

// Two sticks with the same name and size, told apart only by id, device and serial.
const Json kFirst =
    Drive("physicaldrive1", "/dev/sdb", "SanDisk Ultra", "29 GB", "4C530001", "", "medium");
const Json kSecond =
    Drive("physicaldrive2", "/dev/sdc", "SanDisk Ultra", "29 GB", "4C530002", "", "medium");
// A virtual stick whose device is an image path, with no serial and a strong identity. Its size "5
// GB" shows in the expected table as " 5 GB", so the SIZE column is right-aligned.
const Json kVirtual = Drive("physicaldrive10", "/tmp/usb/stick.img", "Brevault Virtual Stick",
                            "5 GB", "", "0083001002000000000000000000e2e1", "strong");

TEST(CliDriveText, ListTellsSticksOfOneModelApartAndKeepsColumnsAligned) {
  // An empty array gives one sentence and no header row.
  EXPECT_EQ(DrivesText(Json::array()), "No USB drives found.");
  // Empty cells show as "-"; the device ends the line, so a long image path moves nothing.
  EXPECT_EQ(DrivesText(Json::array({kFirst, kSecond, kVirtual})),
            "DISK  NAME                     SIZE  SERIAL    UNIQUE ID                         "
            "IDENTITY  DEVICE\n"
            "1     SanDisk Ultra           29 GB  4C530001  -                                 "
            "medium    /dev/sdb\n"
            "2     SanDisk Ultra           29 GB  4C530002  -                                 "
            "medium    /dev/sdc\n"
            "10    Brevault Virtual Stick   5 GB  -         0083001002000000000000000000e2e1  "
            "strong    /tmp/usb/stick.img\n");
  // A record without a device (from a service that does not list one) keeps its columns.
  Json old = kFirst;
  // Removing the field gives a record with no device at all, not an empty one.
  old.erase("device");
  // Column widths follow the drives listed: with only this drive, NAME is as wide as "SanDisk
  // Ultra" and the missing device shows as "-".
  EXPECT_EQ(DrivesText(Json::array({old})),
            "DISK  NAME            SIZE  SERIAL    UNIQUE ID  IDENTITY  DEVICE\n"
            "1     SanDisk Ultra  29 GB  4C530001  -          medium    -\n");
}

TEST(CliConfirmErase, NamesDeviceSizeAndSerialAndWipesOnlyOnTheTypedName) {
  // Every prompt ends with this question.
  const std::string kAsk = "\nType the drive's name to continue: ";
  const std::string kSanDisk =
      "Everything on SanDisk Ultra (29 GB, /dev/sdb, serial 4C530001) will be erased." + kAsk;
  struct Case {
    const char* what;
    Json drive;
    bool yes;
    bool terminal;
    std::string typed;
    std::string prompt;
    std::string refusal;  // empty: confirmed
  };
  // Each case gives the drive, --yes, whether input is a terminal, what is typed, the expected
  // prompt, and the expected refusal. With --yes nothing is asked. The name typed with spaces
  // around it still matches. Without a terminal the erase is refused before any prompt. Typing the
  // device, or typing nothing, is refused after the prompt.
  const Case cases[] = {
      {"--yes asks nothing", kFirst, true, false, "", "", ""},
      {"the name typed back", kFirst, false, true, "  SanDisk Ultra \n", kSanDisk, ""},
      {"a virtual stick without a serial", kVirtual, false, true, "Brevault Virtual Stick\n",
       "Everything on Brevault Virtual Stick (5 GB, /tmp/usb/stick.img, no serial) will be "
       "erased." +
           kAsk,
       ""},
      {"no terminal", kFirst, false, false, "SanDisk Ultra\n", "",
       "refusing to erase SanDisk Ultra without --yes: standard input is not a terminal, so "
       "nobody can confirm"},
      {"the device typed", kFirst, false, true, "/dev/sdb\n", kSanDisk,
       "the typed name does not match SanDisk Ultra: nothing was erased"},
      {"nothing typed", kFirst, false, true, "", kSanDisk,
       "the typed name does not match SanDisk Ultra: nothing was erased"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The Console gets the terminal flag and string streams, so the prompt and the typed answer
    // are checked without a real terminal.
    std::istringstream in(c.typed);
    std::ostringstream prompt;
    Console console{c.terminal, in, prompt};
    auto confirmed = ConfirmErase(c.drive, c.yes, console);
    EXPECT_EQ(prompt.str(), c.prompt);
    if (c.refusal.empty()) {
      EXPECT_TRUE(confirmed) << confirmed.error().message;
    } else {
      ASSERT_FALSE(confirmed);
      // Every refusal carries kExitRefused, whether it comes before the prompt or after a wrong
      // answer.
      EXPECT_EQ(confirmed.error().code, kExitRefused);
      EXPECT_EQ(confirmed.error().message, c.refusal);
    }
  }
}

}  // namespace
}  // namespace brevault::cli
