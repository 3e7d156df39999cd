/*
 * Tests the ISO extraction step: reading 7-Zip percentage tokens, turning a program's output and
 * exit status into progress callbacks and errors, refusing bad names and a second run before any
 * work, and moving kept files into the workspace. The progress and failure tests start a shell
 * script written as 7z.exe through RunSevenZipExtraction. The App-level tests use a scoped data
 * home, so the iso workspace lives under its root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "image/iso_extract.h"
#include "platform/file_system.h"
#include "support/event_log.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using ::testing::ElementsAre;

// Leading blanks and tabs are skipped, a blank may sit between the digits and the sign, and
// leading zeros read as decimal ("007%" gives 7). A blank inside the number ("4 2%") rejects the
// token.
TEST(ImageIsoExtractTest, ReadsThePercentageAtTheStartOfAToken) {
  struct Case {
    std::string token;
    std::optional<int> percent;
  };
  const Case cases[] = {
      {"42%", 42},
      {"  9% 1 - sources/install.wim", 9},
      {"\t 100 % 15 - bootmgr", 100},
      {"0%", 0},
      {"007%", 7},
      {"999%", 999},
      {"1234%", std::nullopt},  // at most three digits before the sign
      {"x 42%", std::nullopt},  // the number must open the token
      {"42", std::nullopt},
      {"%", std::nullopt},
      {"", std::nullopt},
      {"Size: 20419", std::nullopt},
      {"4 2%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(ParseSevenZipPercent(c.token), c.percent);
  }
}

// A stand-in 7-Zip: prints `output` with printf (so \b and \r can be written) and exits with
// `code`, after writing `stderrText` to standard error.
std::filesystem::path WriteFakeSevenZip(const std::filesystem::path& dir, const std::string& output,
                                        int code, const std::string& stderrText = "") {
  std::filesystem::path program = dir / "7z.exe";
  // The output goes inside single quotes as printf's format, so escapes and %% in it are expanded
  // by printf, not by C++.
  std::string script = "#!/bin/sh\nprintf '" + output + "'\n";
  if (!stderrText.empty()) script += "printf '" + stderrText + "' >&2\n";
  script += "exit " + std::to_string(code) + "\n";
  // Mode 0755 lets the script be started as the program.
  EXPECT_TRUE(platform::WriteFile(program, script, 0755));
  return program;
}

// Collects every percentage the callback receives, in call order, and hands the status back
// through the out parameter so callers can check both.
std::vector<int> RunWithFake(const std::filesystem::path& program, Status& status) {
  std::vector<int> seen;
  status = RunSevenZipExtraction(program, "/tmp/out", "/tmp/in.iso",
                                 [&](int percent) { seen.push_back(percent); });
  return seen;
}

// The doubled backslashes and %% reach printf, which turns them into backspaces, carriage returns,
// newlines and single percent signs.
TEST(ImageIsoExtractTest, FollowsProgressErasedWithBackspacesAndNeverGoesBack) {
  testing::TempDir dir;
  // What 7-Zip prints into a pipe: each update erased by backspaces, blanks and backspaces.
  const std::string erase =
      "\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b"
      "                \\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b\\b";
  // Traced: 0 from "  0% Open", then 9 and 42. The 40 is dropped because it is below 42. Then come
  // 77 after a carriage return and the final 100, while "Size: 20419" has no sign and yields
  // nothing.
  std::string output = "\\n7-Zip (z) 26.02\\nExtracting archive: in.iso\\n  0%% Open" + erase +
                       "  9%% 1 - boot" + erase + " 42%% 3 - sources" + erase + " 40%% 4 - efi" +
                       erase + "\\r 77%% 6 - bootmgr\\r" +
                       "Everything is Ok\\n\\nSize: 20419\\n100%%";
  Status status;
  std::vector<int> seen = RunWithFake(WriteFakeSevenZip(dir.path(), output, 0), status);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_THAT(seen, ElementsAre(0, 9, 42, 77, 100));
}

TEST(ImageIsoExtractTest, FailureQuotesStandardErrorWhenThereIsSome) {
  testing::TempDir dir;
  Status status;
  RunWithFake(WriteFakeSevenZip(dir.path(), "", 2, "\\nERROR: in.iso\\nCannot open the file\\n"),
              status);
  ASSERT_FALSE(status);
  // The standard error text loses its surrounding newlines and follows "stderr: " on a new line.
  EXPECT_EQ(status.error().message(),
            "7-Zip extraction failed: exit status 2\nstderr: ERROR: in.iso\nCannot open the file");

  // With no standard error output, the message ends at the exit status.
  RunWithFake(WriteFakeSevenZip(dir.path(), "", 7), status);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "7-Zip extraction failed: exit status 7");

  // A program that cannot start has no exit status, so only the prefix is fixed.
  status = RunSevenZipExtraction(dir.path() / "missing-7z", "/tmp/out", "/tmp/in.iso", [](int) {});
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              ::testing::StartsWith("failed to start 7-Zip extraction: "));
}

using testing::EventLog;

// Parent references, absolute paths, subfolders with either separator, the bare dot names and a
// drive-relative name are all refused with one prefix.
TEST(ImageIsoExtractTest, RefusesAnythingButAPlainNameBeforeAnyStep) {
  testing::ScopedDataHome home;
  EventLog log;
  App app;
  // A file outside the workspace that a climbing name would reach.
  ASSERT_TRUE(platform::MakeDirs(home.root()));
  ASSERT_TRUE(platform::WriteFile(home.root() / "victim.iso", "keep me"));
  const char* names[] = {"../victim.iso", "/etc/passwd", "sub/x.iso", "sub\\x.iso", "..", ".",
                         "C:x.iso"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    Status status = ExtractIso(app, name);
    ASSERT_FALSE(status);
    EXPECT_THAT(status.error().message(), ::testing::StartsWith("invalid iso file name "));
  }
  // An empty name gets its own message.
  Status empty = ExtractIso(app, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "filename is empty");

  // No event, no running state, the outside file intact and no iso folder show that every name
  // check happens before the run is marked started.
  EXPECT_TRUE(log.All().empty());
  EXPECT_FALSE(GetExtractIsoStatus(app).inProgress);
  EXPECT_TRUE(platform::ReadFile(home.root() / "victim.iso"));
  EXPECT_FALSE(platform::Lstat(home.root() / "iso"));  // not even the workspace was created
}

TEST(ImageIsoExtractTest, SecondExtractionIsRefusedWhileOneRuns) {
  testing::ScopedDataHome home;
  EventLog log;
  App app;
  // After HoldRun and Advance(40), the status reports a run in progress at 40, as checked below.
  auto running = testing::HoldRun(app.image.extractIso);
  running->Advance(40);
  log.Clear();
  Status status = ExtractIso(app, "windows.iso");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "iso extraction is already in progress");
  // The running extraction's state and events are left alone.
  EXPECT_TRUE(log.All().empty());
  EXPECT_TRUE(GetExtractIsoStatus(app).inProgress);
  EXPECT_EQ(GetExtractIsoStatus(app).percent, 40);
}

TEST(ImageIsoExtractTest, MissingIsoEndsTheRunAndReportsIt) {
  testing::ScopedDataHome home;
  EventLog log;
  App app;
  Status status = ExtractIso(app, "absent.iso");
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), ::testing::StartsWith("iso file not found: "));
  // IsNotExist lets callers recognise a missing ISO from the error rather than its text.
  EXPECT_TRUE(IsNotExist(status.error()));
  auto events = log.All();
  // Unlike the name checks, a missing file is found after the run started: exactly one finished
  // event with the name is emitted, and the run then ends.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "extract-iso:finished");
  EXPECT_EQ(events[0].second, Json({{"filename", "absent.iso"}}));
  EXPECT_FALSE(GetExtractIsoStatus(app).inProgress);
}

TEST(ImageIsoExtractTest, KeepsTheNeededFilesAndReplacesLeftovers) {
  testing::TempDir temp;
  testing::TempDir iso;
  ASSERT_TRUE(platform::MakeDirs(temp.path() / "sources"));
  ASSERT_TRUE(platform::WriteFile(temp.path() / "sources/install.wim", "new install"));
  ASSERT_TRUE(platform::WriteFile(temp.path() / "sources/setup.exe", "not kept"));
  ASSERT_TRUE(platform::MakeDirs(temp.path() / "boot/fonts"));
  ASSERT_TRUE(platform::WriteFile(temp.path() / "boot/fonts/a.ttf", "font"));
  ASSERT_TRUE(platform::WriteFile(temp.path() / "bootmgr", "bootmgr"));
  // Moved into place by an earlier extraction that failed later on.
  ASSERT_TRUE(platform::MakeDirs(iso.path() / "boot"));
  ASSERT_TRUE(platform::WriteFile(iso.path() / "boot/stale.txt", "old"));

  // The checks below show sources/install.wim, the boot folder and bootmgr are kept, while
  // sources/setup.exe is not. The incoming boot replaces the old boot folder wholesale, so
  // stale.txt goes.
  ASSERT_TRUE(KeepExtractedFiles(temp.path(), iso.path()));

  EXPECT_EQ(platform::ReadFile(iso.path() / "sources/install.wim").value_or(""), "new install");
  EXPECT_EQ(platform::ReadFile(iso.path() / "boot/fonts/a.ttf").value_or(""), "font");
  EXPECT_FALSE(platform::Lstat(iso.path() / "boot/stale.txt"));
  EXPECT_EQ(platform::ReadFile(iso.path() / "bootmgr").value_or(""), "bootmgr");
  EXPECT_FALSE(platform::Lstat(iso.path() / "sources/boot.wim"));  // absent in the ISO: skipped
  EXPECT_FALSE(platform::Lstat(iso.path() / "efi"));
  EXPECT_FALSE(platform::Lstat(iso.path() / "sources/setup.exe"));
}

}  // namespace
}  // namespace brevault
