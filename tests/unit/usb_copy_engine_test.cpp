/*
 * Tests for the USB copy engine. It plans a tree copy, listing folders first and splitting files
 * into large and small at 4 MiB, then runs the plan on worker threads. It also copies single
 * files, falling back from a cache-bypassing transfer, and turns byte and file counts into
 * FlashProgress reports. The fixture builds a fresh temporary source tree for each test. Through
 * SetFileTransferForTesting it can swap the real transfer for a recording or scripted function,
 * and TearDown removes that hook again. The progress tests move a fake clock by hand, so
 * throttling and speed figures come out the same on every run.
 */
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "common/crypto.h"
#include "platform/file_system.h"
#include "usb/copy_engine.h"
#include "usb/copy_progress.h"
#include "usb/flash_progress.h"
#include "usb/source_digests.h"

namespace brevault::usb {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class UsbCopyEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask gives created files and folders the same modes on every run. The previous mask
    // is put back in TearDown.
    previousUmask_ = umask(022);
    Result<fs::path> dir = platform::MakeTempDir("", "copy-engine-test-");
    ASSERT_TRUE(dir) << dir.error().message();
    root_ = *dir;
    source_ = root_ / "source";
    destination_ = root_ / "destination";
    fs::create_directory(source_);
  }
  void TearDown() override {
    // The hook is cleared before cleanup because its lambda captures this fixture's members and
    // must not outlive the test.
    SetFileTransferForTesting(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
    umask(previousUmask_);
  }

  void Write(const fs::path& relative, size_t size) {
    fs::create_directories((source_ / relative).parent_path());
    std::string data(size, '\0');
    // Content depends on both offset and size, so files of different sizes differ and a misplaced
    // copy shows up when contents are compared. For example, a 10-byte file starts with 'a' + (0*7
    // + 10) % 26, which is 'k'.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    ASSERT_TRUE(platform::WriteFile(source_ / relative, data));
  }
  std::string Read(const fs::path& path) {
    Result<std::string> data = platform::ReadFile(path);
    EXPECT_TRUE(data) << data.error().message();
    return data.value_or("");
  }

  // Records which files were copied with the cache bypassed, then copies them for real.
  void RecordTransfers() {
    // The engine may call the hook from several workers at once, so appends to transfers_ are
    // guarded by mutex_. The hook still performs the real transfer, so the tests can compare the
    // copied contents.
    SetFileTransferForTesting([this](const fs::path& source, const fs::path& target,
                                     const platform::TransferOptions& options) {
      {
        std::lock_guard lock(mutex_);
        transfers_.push_back(source.filename().string() + (options.bypassCache ? " bypass" : ""));
      }
      return platform::TransferFile(source, target, options);
    });
  }

  fs::path root_;
  fs::path source_;
  fs::path destination_;
  std::mutex mutex_;
  std::vector<std::string> transfers_;
  mode_t previousUmask_ = 0;
};

TEST_F(UsbCopyEngine, PlanListsFoldersRootFirstAndSplitsFilesAtFourMebibytes) {
  // Exactly 4194304 bytes already counts as large, while 4194303 stays small, so the threshold
  // includes 4 MiB itself.
  Write("a/big", 4194304);
  Write("a/c/small", 10);
  Write("b", 4194303);
  fs::create_directory(source_ / "e");
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source_, destination_);
  ASSERT_TRUE(plan) << plan.error().message();
  // The destination root comes first, then each parent before its children. This includes the
  // empty folder e, which has no file to imply it.
  EXPECT_THAT(plan->directories, ElementsAre(destination_, destination_ / "a", destination_ / "a/c",
                                             destination_ / "e"));
  ASSERT_EQ(plan->largeFiles.size(), 1u);
  EXPECT_EQ(plan->largeFiles[0].sourcePath, source_ / "a/big");
  EXPECT_EQ(plan->largeFiles[0].destinationPath, destination_ / "a/big");
  EXPECT_EQ(plan->largeFiles[0].sizeBytes, 4194304);
  ASSERT_EQ(plan->smallFiles.size(), 2u);
  EXPECT_EQ(plan->smallFiles[0].destinationPath, destination_ / "a/c/small");
  EXPECT_EQ(plan->smallFiles[1].sizeBytes, 4194303);
  // Both totals cover both lists: 4194304 + 10 + 4194303 bytes in 3 files.
  EXPECT_EQ(plan->totalBytes, 4194304 + 10 + 4194303);
  EXPECT_EQ(plan->totalFiles, 3);
}

TEST_F(UsbCopyEngine, PlanRefusesLinksAndSpecialFilesAndWritesNothing) {
  Write("a/file", 3);
  fs::create_symlink(source_ / "a/file", source_ / "a/link");
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source_, destination_);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(),
            "cannot copy symbolic link " + Quote((source_ / "a/link").string()));
  fs::remove(source_ / "a/link");
  // A FIFO is refused too, and no destination folder exists afterwards, so the whole tree is
  // checked before anything is written.
  ASSERT_EQ(mkfifo((source_ / "pipe").c_str(), 0600), 0);
  Status copied = CopyTree(source_, destination_, nullptr, nullptr);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(),
            "cannot copy special file " + Quote((source_ / "pipe").string()));
  EXPECT_FALSE(fs::exists(destination_));
}

TEST_F(UsbCopyEngine, TreeCopyBypassesTheCacheForLargeFilesAndCountsEveryByteAndFile) {
  Write("a/big", 4194304);
  Write("a/small", 4194303);
  Write("c/d/x", 1);
  Write("c/y", 0);
  Write("z", 5000);
  fs::create_directories(source_ / "empty/inner");
  RecordTransfers();
  int64_t bytes = 0;
  int files = 0;
  // The byte callback receives deltas and the file callback fires once per finished file. The
  // empty file c/y counts as a file but adds no bytes, so the total is 4194304 + 4194303 + 1 +
  // 5000 = 8393608 bytes.
  Status copied = CopyTree(
      source_, destination_, [&](int64_t delta) { bytes += delta; }, [&] { ++files; });
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(bytes, 4194304 + 4194303 + 1 + 5000);
  EXPECT_EQ(files, 5);
  for (const char* file : {"a/big", "a/small", "c/d/x", "c/y", "z"}) {
    EXPECT_EQ(Read(destination_ / file), Read(source_ / file)) << file;
  }
  EXPECT_TRUE(fs::is_directory(destination_ / "empty/inner"));
  ASSERT_FALSE(transfers_.empty());
  // Only big reaches the threshold, so it alone bypasses the cache and is sent first. The small
  // files follow on workers in no fixed order.
  EXPECT_EQ(transfers_.front(), "big bypass") << "large files go first";
  EXPECT_THAT(transfers_, ::testing::UnorderedElementsAre("big bypass", "small", "x", "y", "z"));
}

// One worker per small file, capped at four; zero files start no worker.
TEST(UsbCopyWorkers, OneWorkerPerSmallFileUpToFour) {
  EXPECT_EQ(CopyWorkerCount(0), 0u);
  EXPECT_EQ(CopyWorkerCount(1), 1u);
  EXPECT_EQ(CopyWorkerCount(3), 3u);
  EXPECT_EQ(CopyWorkerCount(4), 4u);
  EXPECT_EQ(CopyWorkerCount(10), 4u);
}

TEST_F(UsbCopyEngine, TheFirstFailingWorkerDecidesTheError) {
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"}) Write(name, 100);
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source_, destination_);
  ASSERT_TRUE(plan);
  // Two destinations are folders in the way, so two workers fail.
  for (const char* name : {"b", "e"}) fs::create_directories(destination_ / name / "inside");
  // Both b and e fail to open because a folder stands at their destination. Which failure comes
  // first depends on scheduling, so either message is accepted, but the result holds one whole
  // message rather than a combination.
  Status copied = executeDirectoryCopy(*plan, nullptr, nullptr);
  ASSERT_FALSE(copied);
  auto failure = [&](const char* name) {
    std::string target = (destination_ / name).string();
    return "failed to copy " + (source_ / name).string() + " to " + target + ": open " + target +
           ": is a directory";
  };
  const std::string& message = copied.error().message();
  EXPECT_TRUE(message == failure("b") || message == failure("e")) << message;
}

TEST_F(UsbCopyEngine, FolderFailuresStopTheCopyBeforeAnyFile) {
  Write("a/file", 3);
  ASSERT_TRUE(platform::WriteFile(root_ / "blocker", ""));
  // The destination's parent is a regular file, so creating the folders fails before any file is
  // copied, and the error names that path.
  Status copied = CopyTree(source_, root_ / "blocker" / "tree", nullptr, nullptr);
  ASSERT_FALSE(copied);
  EXPECT_THAT(copied.error().message(), ::testing::HasSubstr("blocker"));
}

// Mimics a bypassed open that the file system refuses. ErrBypassCacheUnsupported sits inside a
// wrapped error, and the test later checks that Is still finds it through the wrap.
Error BypassRefused() {
  return Error::Wrap("open /usb/x",
                     Error::WithDetail(platform::ErrBypassCacheUnsupported, "invalid argument"));
}

TEST_F(UsbCopyEngine, BypassRefusalFallsBackToTheCacheOnlyBeforeAnyByteAndOnlyForThatError) {
  struct Case {
    const char* name;
    int64_t reportedBeforeFailing;
    bool refusal;
    std::vector<bool> expectedCalls;  // bypassCache of each transfer
    bool succeeds;
  };
  // A refusal before any byte leads to a second, cached call that succeeds. After 4096 bytes were
  // reported, the refusal is returned with no retry. Any other error is returned after the single
  // bypassed call.
  const Case cases[] = {
      {"refused before any byte", 0, true, {true, false}, true},
      {"refused after bytes were reported", 4096, true, {true}, false},
      {"another failure", 0, false, {true}, false},
  };
  for (const Case& c : cases) {
    std::vector<bool> calls;
    SetFileTransferForTesting(
        [&](const fs::path&, const fs::path&, const platform::TransferOptions& options) -> Status {
          calls.push_back(options.bypassCache);
          if (!options.bypassCache) {
            // The cached attempt reports the full 8 MiB at once, so a successful fallback totals
            // exactly 8 MiB and nothing comes from the refused attempt.
            options.onBytes(8 * 1024 * 1024);
            return Ok();
          }
          if (c.reportedBeforeFailing > 0) options.onBytes(c.reportedBeforeFailing);
          return Fail(c.refusal ? BypassRefused() : Error("write /usb/x: input/output error"));
        });
    int64_t bytes = 0;
    // With the fourth argument true, the first transfer bypasses the cache, as the first recorded
    // call of each case shows.
    Status copied = CopyOneFile("/src/x", "/usb/x", 8 * 1024 * 1024, true,
                                [&](int64_t delta) { bytes += delta; });
    EXPECT_EQ(calls, c.expectedCalls) << c.name;
    EXPECT_EQ(copied.has_value(), c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(bytes, 8 * 1024 * 1024) << c.name;
    } else {
      // Failures gain the "failed to copy SOURCE to DEST: " prefix while keeping the refusal's
      // identity, which Is checks.
      EXPECT_TRUE(copied.error().message().starts_with("failed to copy /src/x to /usb/x: "))
          << copied.error().message();
      EXPECT_EQ(copied.error().Is(platform::ErrBypassCacheUnsupported), c.refusal) << c.name;
    }
  }
}

TEST_F(UsbCopyEngine, AFinishedFileCountsWithItsFullPlannedSize) {
  SetFileTransferForTesting(
      [](const fs::path&, const fs::path&, const platform::TransferOptions& options) -> Status {
        options.onBytes(10);
        return Ok();
      });
  std::vector<int64_t> deltas;
  // The transfer reports only 10 of the 100 planned bytes. On success the engine adds the missing
  // 90, so the deltas reach the planned size. A null callback is also accepted.
  ASSERT_TRUE(CopyOneFile("/a", "/b", 100, false, [&](int64_t delta) { deltas.push_back(delta); }));
  EXPECT_THAT(deltas, ElementsAre(10, 90));
  ASSERT_TRUE(CopyOneFile("/a", "/b", 100, false, nullptr));
}

TEST_F(UsbCopyEngine, CopyFileToFolderCreatesParentsAndBypassesTheCacheForLargeFiles) {
  Write("small", 4194303);
  Write("large", 4194304);
  RecordTransfers();
  // Missing parent folders x and y are created. The 4 MiB threshold applies here as well, so only
  // large bypasses the cache.
  ASSERT_TRUE(CopyFileToFolder(source_ / "small", destination_ / "x/small"));
  ASSERT_TRUE(CopyFileToFolder(source_ / "large", destination_ / "y/large"));
  EXPECT_THAT(transfers_, ElementsAre("small", "large bypass"));
  EXPECT_EQ(Read(destination_ / "y/large"), Read(source_ / "large"));
  Status missing = CopyFileToFolder(source_ / "missing", destination_ / "missing");
  ASSERT_FALSE(missing);
  // A missing source keeps an error that IsNotExist still recognises.
  EXPECT_TRUE(IsNotExist(missing.error()));
}

// A clock the test moves by hand.
struct FakeClock {
  // Starts at a value-initialised time and changes only when a test adds to it. Options hands this
  // time to the progress code as its clock.
  SteadyTime now{};
  ProgressOptions Options() {
    return {.now = [this] { return now; }};
  }
};

struct Recorded {
  int progress;
  std::string message;
  std::optional<double> bytesPerSecond;
  std::optional<int64_t> etaSeconds;
  // "bytesDone/bytesTotal files filesDone/filesTotal", "-" for a count not given.
  std::string counts;
};

// For example, bytes 0 of 2048 and files 0 of 2 give "0/2048 files 0/2".
std::string Counts(const FlashProgress& p) {
  auto text = [](const std::optional<int64_t>& n) { return n ? std::to_string(*n) : "-"; };
  return text(p.bytesDone) + "/" + text(p.bytesTotal) + " files " + text(p.filesDone) + "/" +
         text(p.filesTotal);
}

struct RecordingSink {
  std::vector<Recorded> reports;
  FlashProgressSink Sink() {
    return [this](const FlashProgress& p) {
      // Every report from these reporters must carry the stage name they were given.
      EXPECT_EQ(p.stage, "Copying software");
      reports.push_back({p.progress, p.message, p.bytesPerSecond, p.etaSeconds, Counts(p)});
    };
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const Recorded& r : reports)
      messages.push_back(std::to_string(r.progress) + " " + r.message);
    return messages;
  }
};

// In order: the stage, the scanning message, the prefix of the copying message and the done
// message, as the next test's expected messages show.
const StageCopyTexts kSoftwareTexts{"Copying software", "Scanning software files...",
                                    "Copying software", "Softwares copied to the USB"};

TEST_F(UsbCopyEngine, ATreeOfEmptyFoldersReportsNothingCopiedThenDone) {
  fs::create_directories(source_ / "x");
  fs::create_directories(source_ / "y/z");
  RecordingSink sink;
  ASSERT_TRUE(CopyTreeWithStageProgress(sink.Sink(), source_, destination_, kSoftwareTexts));
  // With no files the copy still reports 0 percent with zero totals before the 100 percent done
  // message.
  EXPECT_THAT(sink.Messages(), ElementsAre("0 Scanning software files...",
                                           "0 Copying software (0 B of 0 B, 0 of 0 files)",
                                           "100 Softwares copied to the USB"));
  EXPECT_TRUE(fs::is_directory(destination_ / "y/z"));
}

TEST_F(UsbCopyEngine, StageProgressOfAFailedPlanEndsAfterScanning) {
  RecordingSink sink;
  Status copied =
      CopyTreeWithStageProgress(sink.Sink(), root_ / "missing", destination_, kSoftwareTexts);
  ASSERT_FALSE(copied);
  EXPECT_TRUE(IsNotExist(copied.error()));
  // A failed plan stops after the scanning report, with no copying or done report after it.
  EXPECT_THAT(sink.Messages(), ElementsAre("0 Scanning software files..."));
}

TEST(UsbTreeCopyProgress, ReportsAtMostEveryTwoHundredMillisecondsAndCapsThePercent) {
  FakeClock clock;
  RecordingSink sink;
  TreeCopyProgress progress(sink.Sink(), "Copying software", "Copying software", 2048, 2,
                            clock.Options());
  // Start reports at once. Later updates report only once 200 ms have passed since the last
  // report. At 100 ms it is too soon. At 200 ms the report shows 1024 of 2048 bytes, which is 50.
  // At 399 ms it is too soon again. At 400 ms 3072 bytes exceed the total, so the percent is
  // capped at 100 while the byte count is shown as is.
  progress.Start();
  clock.now += 100ms;
  progress.AddBytes(1024);  // too soon
  clock.now += 100ms;
  progress.AddFile();
  clock.now += 199ms;
  progress.AddBytes(1024);  // too soon
  clock.now += 1ms;
  progress.AddBytes(1024);  // the file grew while it was copied
  EXPECT_THAT(sink.Messages(), ElementsAre("0 Copying software (0 B of 2 KB, 0 of 2 files)",
                                           "50 Copying software (1 KB of 2 KB, 1 of 2 files)",
                                           "100 Copying software (3 KB of 2 KB, 1 of 2 files)"));
  // The same counts as numbers, so no caller reads them out of the text.
  EXPECT_EQ(sink.reports[0].counts, "0/2048 files 0/2");
  EXPECT_EQ(sink.reports[2].counts, "3072/2048 files 1/2");

  RecordingSink byFiles;
  // With a byte total of 0 the percent comes from files: 1 of 3 gives 33, rounded down.
  TreeCopyProgress files(byFiles.Sink(), "Copying software", "Drivers", 0, 3, clock.Options());
  files.Start();
  clock.now += 200ms;
  files.AddFile();
  EXPECT_EQ(byFiles.reports.back().progress, 33) << "without bytes the files count";
}

TEST(UsbTreeCopyProgress, SpeedAndTimeLeftAppearOnceASecondOfCopyingHasPassed) {
  FakeClock clock;
  RecordingSink sink;
  TreeCopyProgress progress(sink.Sink(), "Copying software", "Copying software", 10'000'000, 1,
                            clock.Options());
  // Reports come at 0, 500 ms and 1 s, and speed and time left stay absent until a full second has
  // passed since Start. At 1 s, 2,000,000 bytes in one second give 2,000,000 B/s, and the
  // remaining 8,000,000 bytes take 4 s.
  progress.Start();
  clock.now += 500ms;
  progress.AddBytes(1'000'000);
  clock.now += 500ms;
  progress.AddBytes(1'000'000);
  ASSERT_EQ(sink.reports.size(), 3u);
  EXPECT_FALSE(sink.reports[0].bytesPerSecond);
  EXPECT_FALSE(sink.reports[1].etaSeconds) << "half a second is too early";
  ASSERT_TRUE(sink.reports[2].bytesPerSecond);
  EXPECT_DOUBLE_EQ(*sink.reports[2].bytesPerSecond, 2'000'000);
  EXPECT_EQ(sink.reports[2].etaSeconds, 4);
  // A sudden stall slows the estimate down, not to nothing at once.
  clock.now += 1s;
  // The second without bytes pulls the speed below 2,000,000 but keeps it above 1,000,000. It is
  // smoothed, neither the zero rate of the last second nor the 1,000,000 average over two seconds.
  progress.AddFile();
  ASSERT_TRUE(sink.reports.back().bytesPerSecond);
  EXPECT_LT(*sink.reports.back().bytesPerSecond, 2'000'000);
  EXPECT_GT(*sink.reports.back().bytesPerSecond, 1'000'000);
}

TEST(UsbSingleFileProgress, ReportsRisingPercentAtMostEveryHundredFiftyMillisecondsAndTheEnd) {
  FakeClock clock;
  std::vector<std::string> reports;
  // Scale 85 is the percent a finished file maps to, and 1000 is its size. The first 10 bytes give
  // 0.85, which rounds down to 0 and is no rise. At 20 bytes the percent is 1. The next 100 bytes
  // arrive within 150 ms and are not reported. At 150 ms, 130 bytes give 11. Reaching 1000 bytes
  // gives 85 and is reported just 1 ms later. Shown bytes never exceed the total.
  BytesCallback report = SingleFileProgressReporter(
      [&](const FlashProgress& p) {
        EXPECT_EQ(p.stage, "Copying boot files");
        reports.push_back(std::to_string(p.progress) + " " + p.message + " " + Counts(p));
      },
      "Copying boot files", 85, 1000, clock.Options());
  report(10);  // 0 percent is not a rise
  report(10);  // the first report
  clock.now += 100ms;
  report(100);  // too soon
  clock.now += 50ms;
  report(10);
  clock.now += 1ms;
  report(870);  // the end is always reported
  clock.now += 1s;
  report(100);  // capped at the scale: no rise
  EXPECT_THAT(reports,
              ElementsAre("1 Copying bootable files (20 B of 1000 B)... 20/1000 files -/-",
                          "11 Copying bootable files (130 B of 1000 B)... 130/1000 files -/-",
                          "85 Copying bootable files (1000 B of 1000 B)... 1000/1000 files -/-"));

  int calls = 0;
  // A zero-byte file never reports, however many bytes arrive.
  BytesCallback empty = SingleFileProgressReporter([&](const FlashProgress&) { ++calls; },
                                                   "Copying boot files", 100, 0, clock.Options());
  empty(100);
  EXPECT_EQ(calls, 0) << "an empty file has no percent";
}

TEST(UsbFlashProgress, PayloadCarriesSpeedTimeLeftAndCountsOnlyWhenKnown) {
  // Optional fields appear only when set. The speed is written as a floating number and the time
  // left as an integer. The counts appear whenever set, even a bytesDone of 0.
  FlashProgress progress{.stage = "Copying software", .progress = 40, .message = "m"};
  EXPECT_EQ(WriteJsonCompact(FlashProgressPayload(progress)),
            R"({"stage":"Copying software","progress":40,"message":"m"})");
  progress.bytesPerSecond = 1.5e6;
  progress.etaSeconds = 12;
  EXPECT_EQ(
      WriteJsonCompact(FlashProgressPayload(progress)),
      R"({"stage":"Copying software","progress":40,"message":"m","bytesPerSecond":1500000.0,"etaSeconds":12})");
  FlashProgress copy{.stage = "Copying software",
                     .progress = 40,
                     .message = "m",
                     .bytesDone = 0,
                     .bytesTotal = 5,
                     .filesDone = 1,
                     .filesTotal = 2};
  EXPECT_EQ(
      WriteJsonCompact(FlashProgressPayload(copy)),
      R"({"stage":"Copying software","progress":40,"message":"m","bytesDone":0,"bytesTotal":5,"filesDone":1,"filesTotal":2})");
}

// The flash keeps the digest of every source it copies, large (cache bypassed) or small (by the
// workers), and a digest stands for its source only until the source changes.
TEST_F(UsbCopyEngine, KeepsTheDigestOfEverySourceCopiedUntilItChanges) {
  // a.bin is just over kLargeFileThreshold, so it takes the bypass path, while the rest, including
  // an empty file, go through the workers. All four still get a digest.
  Write("a.bin", kLargeFileThreshold + 5);
  Write("b/small1", 10);
  Write("b/small2", 0);
  Write("b/small3", 4096);
  SourceDigests digests;
  ASSERT_TRUE(CopyTree(source_, destination_, nullptr, nullptr, &digests));
  EXPECT_EQ(digests.size(), 4u);
  for (const char* name : {"a.bin", "b/small1", "b/small2", "b/small3"}) {
    SCOPED_TRACE(name);
    // While a source is unchanged, Unchanged returns the SHA-256 recorded during the copy.
    EXPECT_EQ(digests.Unchanged(source_ / name), Sha256(Read(source_ / name)));
  }
  // Same size and modification time, but another file in its place.
  std::filesystem::file_time_type modified = fs::last_write_time(source_ / "b/small1");
  ASSERT_TRUE(platform::WriteFile(root_ / "other", std::string(10, 'x')));
  fs::rename(root_ / "other", source_ / "b/small1");
  // Size and modification time now match the recorded ones, so the change check cannot rest on
  // those two alone.
  fs::last_write_time(source_ / "b/small1", modified);
  EXPECT_EQ(digests.Unchanged(source_ / "b/small1"), std::nullopt);
  // A path that was never copied has no digest.
  EXPECT_EQ(digests.Unchanged(source_ / "never-copied"), std::nullopt);
}

}  // namespace
}  // namespace brevault::usb
