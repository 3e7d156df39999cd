/*
 * Checks that OpenWithDesktop runs the first xdg-open found on PATH with the path as one argument,
 * and turns its exit status into success or a set error message. The fixture puts a fake xdg-open
 * script in a temporary bin folder ahead of the saved PATH. Each case sets FAKE_XDG_OPEN_EXIT
 * before the call, and TearDown puts PATH back and clears both variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/desktop.h"
#include "support/temp_dir.h"

namespace brevault::platform {
namespace {

namespace fs = std::filesystem;

// A fake xdg-open first on PATH that records its argument and ends with FAKE_XDG_OPEN_EXIT.
class PlatformDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = std::getenv("PATH");
    fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    // The script writes its first argument with printf %s, so no newline is added, to the file
    // named by FAKE_XDG_OPEN_ARG, then exits with FAKE_XDG_OPEN_EXIT.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf %s \"$1\" > \"$FAKE_XDG_OPEN_ARG\"\n"
                                       "exit \"$FAKE_XDG_OPEN_EXIT\"\n";
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    // Prepended, so this script is found before any real xdg-open.
    setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
    setenv("FAKE_XDG_OPEN_ARG", Arg().c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("FAKE_XDG_OPEN_ARG");
    unsetenv("FAKE_XDG_OPEN_EXIT");
  }
  fs::path Arg() const { return dir_.path() / "arg"; }

  testing::TempDir dir_;
  std::string savedPath_;
};

// Without a desktop xdg-open ends at once with a failure: the caller learns of it.
TEST_F(PlatformDesktopTest, AnOpenerThatFailsAtOnceIsAnError) {
  struct Case {
    const char* exit;
    std::string message;
  };
  for (const Case& c : {
           // An empty message means exit status 0 must give success; every other status must fail
           // with exactly that text.
           Case{"0", ""},
           Case{"2", "xdg-open found no such file or folder"},
           Case{"3", "no program to open it: xdg-open found no desktop handler"},
           Case{"4", "the desktop's program to open it failed (xdg-open exit status 4)"},
           Case{"1", "xdg-open failed: exit status 1"},
       }) {
    SCOPED_TRACE(c.exit);
    setenv("FAKE_XDG_OPEN_EXIT", c.exit, 1);
    Status opened = OpenWithDesktop("/srv/a folder");
    if (c.message.empty()) {
      EXPECT_TRUE(opened) << opened.error().message();
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message(), c.message);
    }
    std::string arg;
    // The script's redirect rewrites the file on each run, so this confirms that a path with a
    // space reached xdg-open whole, for every exit status.
    std::getline(std::ifstream(Arg()), arg);
    EXPECT_EQ(arg, "/srv/a folder");
  }
}

}  // namespace
}  // namespace brevault::platform
