/*
 * Tests ISO import. ImportIso copies a source into the iso workspace in pieces sized by
 * ImportPieceBytes, sending progress only when the whole-number percentage rises and one finished
 * event at the end. It also checks the refusals that come before anything starts: bad names, a
 * running import, a prepared workspace, and a running or past MSU injection. A failed or cancelled
 * copy must leave the earlier ISO and no partial file behind. Each test gets a fresh data home,
 * source folder, event log and App from the fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "image/iso_import.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "support/event_log.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::EventLog;

class ImageIsoImportTest : public ::testing::Test {
 protected:
  // The workspace ImportIso writes into, under the scoped data home.
  fs::path IsoDir() const { return home_.root() / "iso"; }
  fs::path Source(const std::string& name, size_t size) {
    fs::path path = sources_.path() / name;
    std::string data(size, '\0');
    // Each byte is i*31+7 truncated to a char, so neighbouring bytes differ and a shifted or
    // reordered copy would not compare equal.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    EXPECT_TRUE(platform::WriteFile(path, data));
    return path;
  }

  testing::ScopedDataHome home_;
  testing::TempDir sources_;
  EventLog events_;
  // Declared last, app_ is built after the data home, source folder and event log and destroyed
  // before them.
  App app_;
};

TEST_F(ImageIsoImportTest, CopiesWithGrowingPercentagesAndReportsTheEnd) {
  // 10 smallest pieces and a bit: the percentages are the whole-number parts after each piece.
  const size_t size = 10 * kMinImportPieceBytes + 100;
  fs::path source = Source("Win11_23H2.iso", size);

  Result<std::string> name = ImportIso(app_, source.string());
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "Win11_23H2.iso");
  EXPECT_EQ(platform::ReadFile(IsoDir() / "Win11_23H2.iso").value_or("a"),
            platform::ReadFile(source).value_or("b"));

  std::vector<Json> progress = events_.Named("import-iso:progress");
  ASSERT_EQ(progress.size(), 11u);
  int64_t last = -1;
  for (size_t i = 0; i < progress.size(); ++i) {
    const Json& p = progress[i];
    // Capped at size because the last piece is short.
    uint64_t copied = std::min<uint64_t>((i + 1) * kMinImportPieceBytes, size);
    EXPECT_EQ(p["filename"], "Win11_23H2.iso");
    EXPECT_EQ(p["bytesCopied"], copied);
    EXPECT_EQ(p["totalBytes"], size);
    EXPECT_EQ(p["percent"], static_cast<int64_t>(copied * 100 / size));
    // Each piece here moves the percentage by about ten, so every event must strictly exceed the
    // previous one.
    EXPECT_GT(p["percent"].get<int64_t>(), last);
    last = p["percent"].get<int64_t>();
  }
  EXPECT_EQ(last, 100);
  auto all = events_.All();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().first, "import-iso:finished");
  EXPECT_EQ(all.back().second, Json({{"filename", "Win11_23H2.iso"}}));

  IsoImportStatus status = GetIsoImportStatus(app_);
  EXPECT_FALSE(status.inProgress);
  EXPECT_EQ(status.fileName, "Win11_23H2.iso");
  EXPECT_EQ(status.percent, 100);
  // The status serialises to these three keys, in this order.
  EXPECT_EQ(Json(status).dump(),
            R"({"inProgress":false,"fileName":"Win11_23H2.iso","percent":100})");
}

TEST_F(ImageIsoImportTest, OnlyAGrowingPercentageIsSent) {
  // About 128 pieces: some share one whole-number percentage, none skips one.
  Source("big.iso", 300 * kMinImportPieceBytes);
  ASSERT_TRUE(ImportIso(app_, (sources_.path() / "big.iso").string()));
  std::vector<Json> progress = events_.Named("import-iso:progress");
  EXPECT_EQ(progress.size(), 101u);  // 0 (the first piece is 0.78%), then 1 to 100
  EXPECT_EQ(progress.front()["percent"], 0);
  EXPECT_EQ(progress.back()["percent"], 100);
}

TEST_F(ImageIsoImportTest, PiecesGrowWithTheImageWithinTheirBounds) {
  // The four cases fit the image size divided by 128, held between kMinImportPieceBytes and
  // kMaxImportPieceBytes. For example, 1000*m gives 1000*m/128, 6 GiB gives the maximum, and 0
  // gives the minimum.
  EXPECT_EQ(ImportPieceBytes(0), kMinImportPieceBytes);
  EXPECT_EQ(ImportPieceBytes(128 * kMinImportPieceBytes), kMinImportPieceBytes);
  EXPECT_EQ(ImportPieceBytes(1000 * kMinImportPieceBytes), 1000 * kMinImportPieceBytes / 128);
  EXPECT_EQ(ImportPieceBytes(uint64_t{6} << 30), kMaxImportPieceBytes);
}

TEST_F(ImageIsoImportTest, EmptySourceSendsNoProgressButFinishes) {
  fs::path source = Source("empty.iso", 0);
  ASSERT_TRUE(ImportIso(app_, source.string()));
  // With nothing to copy, no piece is reported, yet an empty destination is created and finished
  // is still sent once.
  EXPECT_TRUE(events_.Named("import-iso:progress").empty());
  EXPECT_EQ(events_.Named("import-iso:finished").size(), 1u);
  EXPECT_EQ(platform::ReadFile(IsoDir() / "empty.iso").value_or("x"), "");
}

TEST_F(ImageIsoImportTest, ASecondIsoReplacesTheFirstButNotAPreparedWorkspace) {
  ASSERT_TRUE(ImportIso(app_, Source("first.iso", 10).string()));
  ASSERT_TRUE(platform::MakeDirs(IsoDir() / "folder.iso"));  // a folder is not an ISO
  ASSERT_TRUE(platform::WriteFile(IsoDir() / "notes.txt", "kept"));
  // Only the earlier regular .iso file is replaced. The .iso-named folder and notes.txt stay, and
  // "second.ISO" is recognised despite its upper-case extension.
  ASSERT_TRUE(ImportIso(app_, Source("second.ISO", 10).string()));
  EXPECT_FALSE(platform::Lstat(IsoDir() / "first.iso"));
  EXPECT_TRUE(platform::Lstat(IsoDir() / "second.ISO"));
  EXPECT_TRUE(platform::Lstat(IsoDir() / "folder.iso"));
  EXPECT_TRUE(platform::Lstat(IsoDir() / "notes.txt"));
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "second.ISO");

  // sources/install_full.wim marks the workspace as prepared, so the next import is refused and
  // second.ISO stays.
  ASSERT_TRUE(platform::MakeDirs(IsoDir() / "sources"));
  ASSERT_TRUE(platform::WriteFile(IsoDir() / "sources/install_full.wim", "wim"));
  events_.Clear();
  Result<std::string> refused = ImportIso(app_, Source("third.iso", 10).string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "delete the current ISO in Step 1 before importing another ISO");
  EXPECT_TRUE(platform::Lstat(IsoDir() / "second.ISO"));
  EXPECT_TRUE(events_.All().empty());  // refused before the import started
}

TEST_F(ImageIsoImportTest, RefusesWhileAnUpdateIsOrWasInjected) {
  fs::path source = Source("a.iso", 10);
  struct Case {
    const char* name;
    bool running;
    const char* injected;
    const char* message;
  };
  const Case cases[] = {
      {"running", true, "",
       "MSU injection is in progress, please wait for it to complete before importing another "
       "ISO"},
      {"injected", false, "kb5034441.msu",
       "an MSU has already been injected; delete the current ISO in Step 1 before importing "
       "another ISO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are set directly. A running injection alone refuses, and so does a recorded
    // injected name alone, each before any copy or event.
    app_.image.msuInProgress = c.running;
    app_.image.msuInjectedName = c.injected;
    Result<std::string> refused = ImportIso(app_, source.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.message);
  }
  EXPECT_FALSE(platform::Lstat(IsoDir() / "a.iso"));
  EXPECT_TRUE(events_.All().empty());
}

TEST_F(ImageIsoImportTest, RefusesNamesThatAreNotPlainFileNames) {
  Result<std::string> empty = ImportIso(app_, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "source path is empty");
  // "/tmp/.." and "/" have no usable last component. "nul.iso" is refused although it contains no
  // separator.
  for (const char* path : {"/tmp/..", "/", "/tmp/nul.iso"}) {
    SCOPED_TRACE(path);
    Result<std::string> refused = ImportIso(app_, path);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::StartsWith("invalid iso file name "));
  }
  EXPECT_TRUE(events_.All().empty());
}

TEST_F(ImageIsoImportTest, FailedCopyLeavesNoDestinationAndStillFinishes) {
  // A finished event still follows, so opening the source happens after the run was marked
  // started.
  Result<std::string> missing = ImportIso(app_, (sources_.path() / "absent.iso").string());
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), ::testing::StartsWith("failed to open source iso: "));
  EXPECT_EQ(events_.Named("import-iso:finished").size(), 1u);

  // Only a regular file is read: a pipe without a writer or a device would never end the import.
  ASSERT_TRUE(platform::MakeDirs(sources_.path() / "folder.iso"));
  ASSERT_EQ(::mkfifo((sources_.path() / "pipe.iso").c_str(), 0600), 0);
  // Each source that is not a regular file is refused when opened, leaves no destination and ends
  // the run, while keeping its name as the last status.
  for (fs::path source :
       {sources_.path() / "folder.iso", sources_.path() / "pipe.iso", fs::path("/dev/zero")}) {
    SCOPED_TRACE(source.string());
    Result<std::string> refused = ImportIso(app_, source.string());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "failed to open source iso: open " + source.string() + ": not a regular file");
    EXPECT_FALSE(platform::Lstat(IsoDir() / source.filename()));
    EXPECT_FALSE(GetIsoImportStatus(app_).inProgress);
    EXPECT_EQ(GetIsoImportStatus(app_).fileName, source.filename().string());
  }
}

// The iso folder's entries and their bytes.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  // Comparing these maps before and after a call catches any added, removed or changed entry,
  // including leftover temporary copies.
  for (const auto& entry : fs::directory_iterator(dir)) {
    contents[entry.path().filename().string()] = platform::ReadFile(entry.path()).value_or("?");
  }
  return contents;
}

TEST_F(ImageIsoImportTest, AFailedOrCancelledImportKeepsTheEarlierOne) {
  ASSERT_TRUE(ImportIso(app_, Source("earlier.iso", 100).string()));
  const std::map<std::string, std::string> before = Contents(IsoDir());
  fs::path next = Source("next.iso", 10 * kMinImportPieceBytes);

  // A source that cannot be read: the earlier ISO must not have made way for nothing.
  events_.Clear();
  ASSERT_FALSE(ImportIso(app_, (sources_.path() / "absent.iso").string()));
  EXPECT_EQ(Contents(IsoDir()), before);

  // Cancelled while the first piece is reported: no further piece, no half copy under any name.
  events_.Clear();
  Result<std::string> cancelled;
  {
    // The callback runs when the first progress event is emitted, so the cancel arrives after one
    // piece was copied and reported. The block ends the hook before the next import.
    testing::OnFirstEvent cancel("import-iso:progress",
                                 [this] { EXPECT_TRUE(CancelImportIso(app_)); });
    cancelled = ImportIso(app_, next.string());
  }
  ASSERT_FALSE(cancelled);
  // Is(ErrIsoImportCancelled) lets callers tell a cancellation from other failures without
  // matching text.
  EXPECT_TRUE(cancelled.error().Is(ErrIsoImportCancelled));
  EXPECT_EQ(cancelled.error().message(), "ISO import was cancelled");
  EXPECT_EQ(Contents(IsoDir()), before);
  EXPECT_EQ(events_.Named("import-iso:progress").size(), 1u);
  EXPECT_EQ(events_.Named("import-iso:finished"),
            (std::vector<Json>{Json{{"filename", "next.iso"}}}));
  EXPECT_FALSE(GetIsoImportStatus(app_).inProgress);
  EXPECT_FALSE(CancelImportIso(app_));  // nothing runs any more

  // The next import is not cancelled by the earlier request.
  ASSERT_TRUE(ImportIso(app_, next.string()));
  // Only next.iso remains, so earlier.iso was replaced and the cancelled run left no temporary
  // copy.
  EXPECT_EQ(Contents(IsoDir()),
            (std::map<std::string, std::string>{{"next.iso", *platform::ReadFile(next)}}));
}

TEST_F(ImageIsoImportTest, OneImportAtATimeAndAbandonedCopiesAreCleared) {
  // While the handle lives, an import of "running.iso" counts as in progress, and its name is what
  // the status reports.
  auto running = testing::HoldRun(app_.image.importIso, Json{{"filename", "running.iso"}});
  Result<std::string> refused = ImportIso(app_, Source("second.iso", 10).string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "ISO import is already in progress");
  EXPECT_TRUE(events_.All().empty());  // the running import's state and events are its own
  EXPECT_EQ(GetIsoImportStatus(app_).fileName, "running.iso");
  // Releasing the held run lets the later import proceed.
  running.reset();

  // A copy whose importing process has ended goes; one of a live process stays.
  ASSERT_TRUE(platform::MakeDirs(IsoDir()));
  const std::string abandoned = "old.iso.tmp-4194999-1234567890";  // beyond any process id
  // Temporary copies are named after the ISO, then ".tmp-", a process id and a number. This one
  // carries the test's own live process id, so it must survive.
  const std::string live = "own.iso.tmp-" + std::to_string(::getpid()) + "-1234567890";
  ASSERT_TRUE(platform::WriteFile(IsoDir() / abandoned, "half"));
  ASSERT_TRUE(platform::WriteFile(IsoDir() / live, "half"));
  ASSERT_TRUE(ImportIso(app_, Source("second.iso", 10).string()));
  EXPECT_FALSE(platform::Lstat(IsoDir() / abandoned));
  EXPECT_TRUE(platform::Lstat(IsoDir() / live));
  EXPECT_TRUE(platform::Lstat(IsoDir() / "second.iso"));
}

}  // namespace
}  // namespace brevault
