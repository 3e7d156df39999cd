// Progress of the flash's copies as "flash-progress" reports: a folder tree's bytes and files,
// or one large file's bytes, throttled, with the copy's speed and time left once they are known.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/error.h"
#include "usb/copy_engine.h"
#include "usb/flash_progress.h"
#include "usb/transfer_rate.h"

namespace brevault::usb {

struct ProgressOptions {
  // Tests pass a clock of their own to step through the throttles.
  std::function<SteadyTime()> now = [] { return std::chrono::steady_clock::now(); };
};

struct StageCopyTexts {
  std::string stage;
  std::string scanningMessage;
  std::string progressLabel;
  std::string doneMessage;
};

// The reports of one tree copy: one at the start, then at most one per 200 ms, percent by bytes
// (by files when the tree holds no bytes), message "<label> (<copied> of <total>, <n> of <m>
// files)". Not thread-safe: the tree copy serialises its callbacks.
class TreeCopyProgress {
 public:
  TreeCopyProgress(FlashProgressSink sink, std::string stage, std::string label, int64_t totalBytes,
                   int64_t totalFiles, ProgressOptions options = {});

  // The report with nothing copied yet.
  void Start();
  void AddBytes(int64_t delta);
  void AddFile();

 private:
  void Report();
  void Emit(SteadyTime now);
  int Percent() const;

  FlashProgressSink sink_;
  std::string stage_;
  std::string label_;
  int64_t totalBytes_;
  int64_t totalFiles_;
  ProgressOptions options_;
  int64_t copiedBytes_ = 0;
  int64_t copiedFiles_ = 0;
  SteadyTime lastEmission_{};
  TransferRate rate_;
};

// Reports `texts.scanningMessage` at 0, plans, copies the tree with a TreeCopyProgress and reports
// `texts.doneMessage` at 100. A planning or copy error is returned unchanged, with no further
// report. `digests`, when given, keeps the digest of every source copied.
Status CopyTreeWithStageProgress(const FlashProgressSink& sink, const std::filesystem::path& source,
                                 const std::filesystem::path& destination,
                                 const StageCopyTexts& texts, SourceDigests* digests = nullptr,
                                 const ProgressOptions& options = {});

// A bytes callback for one file of `totalBytes` that reports percent scaled to `scale` (100, or
// 85 when the stage goes on after the file), only when it rises, at most once per 150 ms except
// for the report that reaches `scale`: "Copying bootable files (<copied> of <total>)...".
BytesCallback SingleFileProgressReporter(FlashProgressSink sink, std::string stage, int scale,
                                         int64_t totalBytes, ProgressOptions options = {});

}  // namespace brevault::usb
