/*
 * Checks the MSU injection record stored as msu-injection.json in the workspace. It covers
 * RecordTime parsing and formatting, saving through the replaceable saveMsuInjectionRecord value,
 * and loading that tells missing, unreadable, unparsable and invalid records apart. It also covers
 * the servicing record that BeginMsuInjectionRecord writes, the error texts shown in local time,
 * and loading the record into App status. The fixture isolates the data home, writes raw record
 * text, and builds completed records that pass load validation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include "support/time_zone.h"

#include <cstdlib>
#include <ctime>

#include "app/app.h"
#include "image/injection_record.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::ScopedDataHome;

using testing::ScopedTimeZone;

class ImageInjectionRecord : public ::testing::Test {
 protected:
  fs::path RecordPath() const { return home_.root() / "iso" / "msu-injection.json"; }
  void WriteRecord(std::string_view text) {
    ASSERT_TRUE(platform::MakeDirs(RecordPath().parent_path()));
    ASSERT_TRUE(platform::WriteFile(RecordPath(), text));
  }
  // A completed record with a plain file name and a non-zero injectedAt, which the load validation
  // below accepts.
  static MsuInjectionRecord Completed(std::string name) {
    MsuInjectionRecord record;
    record.state = "completed";
    record.fileName = std::move(name);
    record.injectedAt = *RecordTime::Parse("2025-03-05T16:07:12.5Z");
    return record;
  }

  ScopedDataHome home_;
};

TEST_F(ImageInjectionRecord, TimesRoundTripWithTheirOwnZoneAndFraction) {
  struct Case {
    const char* text;
    const char* formatted;
  };
  // Formatting keeps the parsed offset rather than converting to UTC, drops trailing zeros of the
  // fraction, and keeps at most nine digits. For example, .500000000 becomes .5 and .1234567891
  // becomes .123456789.
  for (const Case& c : std::vector<Case>{
           {"2025-03-05T16:07:12.5Z", "2025-03-05T16:07:12.5Z"},
           {"2025-03-05T16:07:12.500000000Z", "2025-03-05T16:07:12.5Z"},
           {"2025-03-05T16:07:12.1234567891Z", "2025-03-05T16:07:12.123456789Z"},
           {"2025-03-05T17:07:12+01:00", "2025-03-05T17:07:12+01:00"},
           {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
       }) {
    std::optional<RecordTime> time = RecordTime::Parse(c.text);
    ASSERT_TRUE(time) << c.text;
    EXPECT_EQ(time->Format(), c.formatted);
  }
  // seconds holds the instant, so 17:07 at +01:00 equals 16:07 UTC.
  EXPECT_EQ(RecordTime::Parse("2025-03-05T17:07:12+01:00")->seconds,
            RecordTime::Parse("2025-03-05T16:07:12Z")->seconds);
  EXPECT_TRUE(RecordTime::Parse("0001-01-01T00:00:00Z")->IsZero());
  // IsZero looks at the instant, so year 1 midnight UTC written with a +01:00 offset still counts
  // as zero.
  EXPECT_TRUE(RecordTime::Parse("0001-01-01T01:00:00+01:00")->IsZero());
  // Rejected, in order: a day that does not exist, a space instead of T, no zone, hour 24, a dot
  // with no digits, and free text.
  for (const char* bad : {"2025-02-30T00:00:00Z", "2025-03-05 16:07:12Z", "2025-03-05T16:07:12",
                          "2025-03-05T24:00:00Z", "2025-03-05T16:07:12.Z", "yesterday"}) {
    EXPECT_FALSE(RecordTime::Parse(bad)) << bad;
  }
}

TEST_F(ImageInjectionRecord, SavesAtomicallyWithTheSystemsLayout) {
  MsuInjectionRecord servicing;
  servicing.state = "servicing";
  servicing.fileName = "kb5034123.msu";
  servicing.startedAt = *RecordTime::Parse("2025-03-05T16:07:12.5Z");
  ASSERT_TRUE(saveMsuInjectionRecord(servicing));
  // Expects two-space indentation, keys in state, fileName, startedAt, injectedAt order, a zero
  // time written as year 1 midnight UTC, and no trailing newline.
  EXPECT_EQ(*platform::ReadFile(RecordPath()),
            "{\n  \"state\": \"servicing\",\n  \"fileName\": \"kb5034123.msu\",\n"
            "  \"startedAt\": \"2025-03-05T16:07:12.5Z\",\n"
            "  \"injectedAt\": \"0001-01-01T00:00:00Z\"\n}");
  // umask can only be read by setting it, so the second call puts the old mask back; the file mode
  // must be 0644 with the masked bits cleared.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(platform::Lstat(RecordPath())->mode, 0644 & ~mask);
  // No temporary sibling of the record is left after a successful save.
  EXPECT_THAT(testing::TemporaryFilesOf(RecordPath()), ::testing::IsEmpty());

  MsuInjectionRecord noState = Completed("a.msu");
  // An empty state is left out of the JSON, and the record loads back as not servicing.
  noState.state.clear();
  ASSERT_TRUE(saveMsuInjectionRecord(noState));
  std::string text = *platform::ReadFile(RecordPath());
  EXPECT_EQ(text.find("state"), std::string::npos);
  auto loaded = LoadMsuInjectionRecord();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->fileName, "a.msu");
  EXPECT_FALSE((*loaded)->IsServicing());
}

TEST_F(ImageInjectionRecord, FailedSavesNeverLeaveAPartialRecord) {
  ASSERT_TRUE(saveMsuInjectionRecord(Completed("old.msu")));

  // A non-empty folder where the record goes: the rename fails and the temporary file goes.
  ASSERT_TRUE(platform::RemoveTree(RecordPath()));
  ASSERT_TRUE(platform::MakeDirs(RecordPath() / "x"));
  Status saved = saveMsuInjectionRecord(Completed("new.msu"));
  ASSERT_FALSE(saved);
  // The error names the finalize step, and the temporary file must still be cleaned up.
  EXPECT_TRUE(saved.error().message().starts_with("failed to finalize MSU injection record: "));
  EXPECT_THAT(testing::TemporaryFilesOf(RecordPath()), ::testing::IsEmpty());
}

TEST_F(ImageInjectionRecord, LoadTellsMissingUnreadableUnparsableAndInvalidApart) {
  auto missing = LoadMsuInjectionRecord();
  ASSERT_TRUE(missing);
  // A missing file is not an error; the result holds an empty optional.
  EXPECT_FALSE(missing->has_value());

  struct Case {
    const char* content;
    const char* error;  // empty: loads
  };
  // Keys match in any letter case and unknown keys are ignored. A servicing record needs startedAt
  // rather than injectedAt. Invalid records are those with a zero injectedAt when completed, a
  // backslash in the file name, an unknown state, or an empty name. Parse errors come from bad
  // JSON, an unreadable time, or a non-string name.
  for (const Case& c : std::vector<Case>{
           {R"({"FILENAME":"a.msu","InjectedAt":"2025-03-05T16:07:12Z","extra":1})", ""},
           {R"({"state":"servicing","fileName":"a.msu","startedAt":"2025-03-05T16:07:12Z"})", ""},
           {R"({"state":"completed","fileName":"a.msu","injectedAt":"0001-01-01T00:00:00Z"})",
            "MSU injection record is invalid"},
           {R"({"state":"completed","fileName":"dir\\a.msu","injectedAt":"2025-03-05T16:07:12Z"})",
            "MSU injection record is invalid"},
           {R"({"state":"servicing","fileName":"a.msu","injectedAt":"2025-03-05T16:07:12Z"})",
            "MSU injection record is invalid"},
           {R"({"state":"paused","fileName":"a.msu","injectedAt":"2025-03-05T16:07:12Z"})",
            "MSU injection record is invalid"},
           {R"({"fileName":"","injectedAt":"2025-03-05T16:07:12Z"})",
            "MSU injection record is invalid"},
           {"{not json", "failed to parse MSU injection record: "},
           {R"({"fileName":"a.msu","injectedAt":"last tuesday"})",
            "failed to parse MSU injection record: "},
           {R"({"fileName":7,"injectedAt":"2025-03-05T16:07:12Z"})",
            "failed to parse MSU injection record: "},
       }) {
    WriteRecord(c.content);
    auto loaded = LoadMsuInjectionRecord();
    // An empty expected error means the record must load.
    if (*c.error == '\0') {
      ASSERT_TRUE(loaded) << c.content << ": " << loaded.error().message();
      EXPECT_TRUE(loaded->has_value());
    } else {
      ASSERT_FALSE(loaded) << c.content;
      EXPECT_TRUE(loaded.error().message().starts_with(c.error)) << loaded.error().message();
    }
  }

  ASSERT_TRUE(platform::RemoveTree(RecordPath()));
  // A folder at the record path exists but cannot be read as a file, which gives the read error
  // instead of the missing case.
  ASSERT_TRUE(platform::MakeDirs(RecordPath()));
  auto unreadable = LoadMsuInjectionRecord();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message().starts_with("failed to read MSU injection record: "));
}

TEST_F(ImageInjectionRecord, BeginWritesServicingAndRemoveToleratesAbsence) {
  // Begin stamps startedAt with the current time at offset 0 and leaves injectedAt zero.
  ASSERT_TRUE(BeginMsuInjectionRecord("kb.msu"));
  auto loaded = LoadMsuInjectionRecord();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE((*loaded)->IsServicing());
  EXPECT_FALSE((*loaded)->startedAt.IsZero());
  EXPECT_TRUE((*loaded)->injectedAt.IsZero());
  EXPECT_EQ((*loaded)->startedAt.offsetSeconds, 0);

  ASSERT_TRUE(RemoveMsuInjectionRecord());
  EXPECT_FALSE(platform::Lstat(RecordPath()));
  // Removing a record that is already absent still succeeds.
  EXPECT_TRUE(RemoveMsuInjectionRecord());
}

TEST_F(ImageInjectionRecord, SaveGoesThroughTheReplaceableValue) {
  // The original function is kept and restored before any assertion, so a failing check cannot
  // leave the failing save installed for later tests.
  auto saved = saveMsuInjectionRecord;
  std::vector<MsuInjectionRecord> seen;
  saveMsuInjectionRecord = [&](const MsuInjectionRecord& record) -> Status {
    seen.push_back(record);
    return Fail("disk full");
  };
  Status begun = BeginMsuInjectionRecord("kb.msu");
  saveMsuInjectionRecord = saved;
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message(), "disk full");
  // Begin saves exactly once, with a servicing record, and returns the save's error unchanged;
  // nothing reaches the disk.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].state, "servicing");
  EXPECT_FALSE(platform::Lstat(RecordPath()));
}

TEST_F(ImageInjectionRecord, ErrorTextsNameTheFileAndTheLocalTime) {
  // A POSIX TZ string with daylight-saving rules makes the local-time text independent of the
  // machine's zone.
  ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
  struct tm local {};
  local.tm_year = 2025 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 16;
  local.tm_min = 7;
  // A value of -1 lets mktime decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  MsuInjectionRecord record = Completed("kb5034123.msu");
  // The instant is built from local 16:07, so the message must show 4:07 PM in that zone.
  record.injectedAt = RecordTime::FromUtc(std::chrono::system_clock::from_time_t(mktime(&local)));
  EXPECT_EQ(MsuAlreadyInjectedError(record).message(),
            "MSU injection has already completed: kb5034123.msu on Mar 5, 2025 at 4:07 PM; delete "
            "the ISO in Step 1 and reimport it before injecting another update");
  local.tm_hour = 0;
  local.tm_min = 5;
  record.injectedAt = RecordTime::FromUtc(std::chrono::system_clock::from_time_t(mktime(&local)));
  // A time just after midnight prints as 12:05 AM, not 0:05.
  EXPECT_NE(MsuAlreadyInjectedError(record).message().find("on Mar 5, 2025 at 12:05 AM;"),
            std::string::npos);
  EXPECT_EQ(MsuRecoveryRequiredError(record).message(),
            "MSU injection requires recovery: an unfinished MSU operation for kb5034123.msu may "
            "have modified install.wim; delete the ISO in Step 1 and reimport it before trying "
            "again");
}

TEST_F(ImageInjectionRecord, LoadIntoStatusFollowsTheRecoveryRule) {
  App app;
  // With no record on disk, stale in-memory injection fields are cleared.
  app.image.msuInjectedName = "stale.msu";
  app.image.msuInjectedAt = "x";
  ASSERT_TRUE(LoadMsuInjectionRecordIntoStatus(app));
  EXPECT_EQ(app.image.msuInjectedName, "");
  EXPECT_EQ(app.image.msuInjectedAt, "");

  ASSERT_TRUE(saveMsuInjectionRecord(Completed("kb.msu")));
  ASSERT_TRUE(LoadMsuInjectionRecordIntoStatus(app));
  EXPECT_EQ(app.image.msuInjectedName, "kb.msu");
  // The stored time text is the record's own formatting, fraction and zone included.
  EXPECT_EQ(app.image.msuInjectedAt, "2025-03-05T16:07:12.5Z");

  // A servicing record while no injection is in progress means an operation was left unfinished,
  // so loading fails with the recovery error.
  ASSERT_TRUE(BeginMsuInjectionRecord("next.msu"));
  app.image.msuInjectedName.clear();
  Status status = LoadMsuInjectionRecordIntoStatus(app);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message().starts_with(
      "MSU injection requires recovery: an unfinished MSU operation for next.msu"));

  // During the injection that wrote it, the record changes nothing.
  app.image.msuInProgress = true;
  EXPECT_TRUE(LoadMsuInjectionRecordIntoStatus(app));
  EXPECT_EQ(app.image.msuInjectedName, "");
  ASSERT_TRUE(RemoveMsuInjectionRecord());
  app.image.msuInjectedName = "kept.msu";
  // During an injection a missing record also keeps the in-memory name, unlike the first call,
  // which cleared it.
  EXPECT_TRUE(LoadMsuInjectionRecordIntoStatus(app));
  EXPECT_EQ(app.image.msuInjectedName, "kept.msu");
}

}  // namespace
}  // namespace brevault
