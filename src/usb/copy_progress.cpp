/*
 * Turns the copy engine's byte and file counts into FlashProgress reports for a sink.
 * TreeCopyProgress follows a whole tree copy: it updates its transfer rate on every count and
 * reports at most every 200 ms. CopyTreeWithStageProgress places it between planning and
 * executing, with a scanning report before and a 100% report after. SingleFileReporter does the
 * same for one file on a percentage scale the caller chooses, and reports only when the percentage
 * rises.
 */
#include "usb/copy_progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "usb/size_format.h"

namespace brevault::usb {

namespace {

constexpr std::chrono::milliseconds kTreeReportInterval{200};
constexpr std::chrono::milliseconds kFileReportInterval{150};

void AddRate(FlashProgress& progress, const TransferRate& rate, int64_t remainingBytes) {
  progress.bytesPerSecond = rate.bytesPerSecond();
  progress.etaSeconds = rate.EtaSeconds(remainingBytes);
}

}  // namespace

TreeCopyProgress::TreeCopyProgress(FlashProgressSink sink, std::string stage, std::string label,
                                   int64_t totalBytes, int64_t totalFiles, ProgressOptions options)
    : sink_(std::move(sink)),
      stage_(std::move(stage)),
      label_(std::move(label)),
      totalBytes_(totalBytes),
      totalFiles_(totalFiles),
      options_(std::move(options)),
      rate_(options_.now()) {}

// The first report goes out at once, before any byte is copied, and starts the report interval.
void TreeCopyProgress::Start() { Emit(options_.now()); }

void TreeCopyProgress::AddBytes(int64_t delta) {
  copiedBytes_ += delta;
  Report();
}

void TreeCopyProgress::AddFile() {
  copiedFiles_ += 1;
  Report();
}

void TreeCopyProgress::Report() {
  SteadyTime now = options_.now();
  rate_.Update(now, copiedBytes_);
  // The rate is updated even when the report is skipped, so the next report's speed includes every
  // count.
  if (now - lastEmission_ < kTreeReportInterval) return;
  Emit(now);
}

void TreeCopyProgress::Emit(SteadyTime now) {
  FlashProgress progress{
      .stage = stage_,
      .progress = Percent(),
      .message = fmt::format("{} ({} of {}, {} of {} files)", label_, FormatSize(copiedBytes_),
                             FormatSize(totalBytes_), copiedFiles_, totalFiles_),
      .bytesDone = copiedBytes_,
      .bytesTotal = totalBytes_,
      .filesDone = copiedFiles_,
      .filesTotal = totalFiles_,
  };
  AddRate(progress, rate_, totalBytes_ - copiedBytes_);
  sink_(progress);
  lastEmission_ = now;
}

int TreeCopyProgress::Percent() const {
  int64_t percent = 0;
  // Bytes decide when the plan has any, otherwise files: 3 empty files with 2 copied give 66. The
  // result is capped at 100 when the counts pass the planned totals.
  if (totalBytes_ >= 1) {
    percent = copiedBytes_ * 100 / totalBytes_;
  } else if (totalFiles_ >= 1) {
    percent = copiedFiles_ * 100 / totalFiles_;
  }
  return static_cast<int>(std::min<int64_t>(percent, 100));
}

Status CopyTreeWithStageProgress(const FlashProgressSink& sink, const std::filesystem::path& source,
                                 const std::filesystem::path& destination,
                                 const StageCopyTexts& texts, SourceDigests* digests,
                                 const ProgressOptions& options) {
  // Sent before planning, so the sink hears of the stage while the tree is walked.
  sink({.stage = texts.stage, .progress = 0, .message = texts.scanningMessage});
  Result<DirectoryCopyPlan> plan = planDirectoryCopy(source, destination);
  if (!plan) return Fail(plan.error());
  TreeCopyProgress progress(sink, texts.stage, texts.progressLabel, plan->totalBytes,
                            plan->totalFiles, options);
  progress.Start();
  Status copied = executeDirectoryCopy(
      *plan, [&](int64_t delta) { progress.AddBytes(delta); }, [&] { progress.AddFile(); },
      digests);
  if (!copied) return copied;
  // Sent after success whatever the last throttled report said, so the stage ends at 100; a
  // failure returns without it.
  sink({.stage = texts.stage, .progress = 100, .message = texts.doneMessage});
  return Ok();
}

namespace {

class SingleFileReporter {
 public:
  SingleFileReporter(FlashProgressSink sink, std::string stage, int scale, int64_t totalBytes,
                     ProgressOptions options)
      : sink_(std::move(sink)),
        stage_(std::move(stage)),
        scale_(scale),
        totalBytes_(totalBytes),
        options_(std::move(options)),
        rate_(options_.now()) {}

  void Add(int64_t delta) {
    copiedBytes_ += delta;
    // Without a known total, the bytes are counted but nothing is reported.
    if (totalBytes_ <= 0) return;
    SteadyTime now = options_.now();
    rate_.Update(now, copiedBytes_);
    // The percentage runs up to scale_, not 100: with scale 80, 500 of 1000 bytes gives 40, and
    // anything past the total stays at 80.
    int percent = static_cast<int>(std::min<int64_t>(copiedBytes_ * scale_ / totalBytes_, scale_));
    if (percent <= lastPercent_) return;
    // A report needs a higher percentage and, unless it is the first or reaches the scale, 150 ms
    // since the last one. lastPercent_ moves only when a report goes out, so a skipped rise is
    // reported later.
    bool due = !lastEmission_ || now - *lastEmission_ >= kFileReportInterval || percent == scale_;
    if (!due) return;
    FlashProgress progress{
        .stage = stage_,
        .progress = percent,
        .message = fmt::format("Copying bootable files ({} of {})...", FormatSize(copiedBytes_),
                               FormatSize(totalBytes_)),
        .bytesDone = copiedBytes_,
        .bytesTotal = totalBytes_,
    };
    AddRate(progress, rate_, totalBytes_ - copiedBytes_);
    sink_(progress);
    lastPercent_ = percent;
    lastEmission_ = now;
  }

 private:
  FlashProgressSink sink_;
  std::string stage_;
  int scale_;
  int64_t totalBytes_;
  ProgressOptions options_;
  int64_t copiedBytes_ = 0;
  int lastPercent_ = 0;
  std::optional<SteadyTime> lastEmission_;
  TransferRate rate_;
};

}  // namespace

BytesCallback SingleFileProgressReporter(FlashProgressSink sink, std::string stage, int scale,
                                         int64_t totalBytes, ProgressOptions options) {
  // Shared, so every copy of the returned callback adds to the same count.
  auto reporter = std::make_shared<SingleFileReporter>(std::move(sink), std::move(stage), scale,
                                                       totalBytes, std::move(options));
  return [reporter](int64_t delta) { reporter->Add(delta); };
}

}  // namespace brevault::usb
