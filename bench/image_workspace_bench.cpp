// The ISO workspace against the bare tools on the same disk, as ratios: `ImportIso` of a 1 GiB
// image against `cp` of the same file, and the extraction step of `ExtractIso` (the carried 7-Zip
// with its progress read and reported) against running that 7-Zip by hand. The runs are
// interleaved and each one ends with its output flushed to disk, because the disk is shared and
// noisy; the figures are medians. Run through bench/image_workspace.sh (`make bench`).
//
// BREVAULT_BENCH_ISO_MIB (default 1024) sets the image size, BREVAULT_BENCH_ROUNDS (default 9)
// the number of interleaved rounds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/tool_set.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "platform/data_home.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return std::max(1, std::atoi(value));
}

Status Run(platform::Command command) {
  std::string program = command.program;
  return platform::CheckRun(platform::RunProcess({.command = std::move(command)}), program);
}

// `sync FILE` flushes that file, `sync -f DIR` the whole file system holding DIR.
Status Flush(const fs::path& path, bool wholeFileSystem) {
  std::vector<std::string> args;
  if (wholeFileSystem) args.push_back("-f");
  args.push_back(path.string());
  return Run({"sync", args});
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Seconds taken by `step`, its flush included; an error stops the benchmark. What earlier
// steps left unwritten (the removal of the last output above all) is flushed first, untimed,
// so the step's own flush carries only its own writes.
Result<double> Timed(const fs::path& fileSystem, const std::function<Status()>& step) {
  if (Status settled = Flush(fileSystem, true); !settled) return Fail(settled.error());
  auto start = Clock::now();
  if (Status done = step(); !done) return Fail(done.error());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class WorkspaceBench {
 public:
  Status SetUp() {
    Result<fs::path> home = platform::MakeTempDir("", "brevault-bench-iso-");
    if (!home) return Fail(home.error());
    home_ = *home;
    platform::SetDataHomeForTesting((home_ / "home").string());
    Result<fs::path> toolSet = PrepareToolSet();
    if (!toolSet) return Fail("failed to prepare the tool set", toolSet.error());
    Result<fs::path> sevenZip = SevenZipPath();
    if (!sevenZip) return Fail("failed to prepare the tool set", sevenZip.error());
    sevenZip_ = *sevenZip;
    iso_ = home_ / "source.iso";
    const char* script = std::getenv("BREVAULT_BENCH_MAKE_ISO");
    std::string maker = script != nullptr ? script : "bench/make_large_iso.sh";
    sizeMib_ = EnvInt("BREVAULT_BENCH_ISO_MIB", 1024);
    if (Status made = Run({"sh", {maker, iso_.string(), std::to_string(sizeMib_)}}); !made) {
      return made;
    }
    Result<platform::FileInfo> info = platform::Lstat(iso_);
    if (!info) return Fail(info.error());
    isoBytes_ = info->size;
    isoDir_ = home_ / "home" / "Brevault" / "iso";
    // Events cost what the real bus costs to serialise them, nothing more.
    emitEvent = [](App*, std::string_view, const Json& payload) {
      benchmark::DoNotOptimize(payload.dump());
    };
    return Flush(home_, true);
  }

  ~WorkspaceBench() {
    if (!home_.empty()) (void)platform::RemoveTree(home_);
  }

  Result<double> Copy() {
    fs::path target = home_ / "cp" / "copy.iso";
    (void)platform::RemoveTree(target.parent_path());
    if (Status made = platform::MakeDirs(target.parent_path()); !made) return Fail(made.error());
    return Timed(home_, [&]() -> Status {
      if (Status copied = Run({"cp", {iso_.string(), target.string()}}); !copied) return copied;
      return Flush(target, false);
    });
  }

  Result<double> Import() {
    (void)platform::RemoveTree(isoDir_);
    App app;
    return Timed(home_, [&]() -> Status {
      Result<std::string> name = ImportIso(app, iso_.string());
      if (!name) return Fail(name.error());
      return Flush(isoDir_ / *name, false);
    });
  }

  Result<double> SevenZipByHand() {
    fs::path out = home_ / "by-hand";
    (void)platform::RemoveTree(out);
    return Timed(home_, [&]() -> Status {
      // As typed in a terminal, its output thrown away.
      Status ran = Run({"sh",
                        {"-c", "exec \"$0\" \"$@\" >/dev/null", sevenZip_.string(), "x",
                         "-o" + out.string(), "-bsp1", iso_.string()}});
      if (!ran) return ran;
      return Flush(out, true);
    });
  }

  Result<double> Extract() {
    fs::path out = home_ / "extract";
    (void)platform::RemoveTree(out);
    App app;
    return Timed(home_, [&]() -> Status {
      std::optional<Operation::Run> run = app.image.extractIso.TryStart(&app);
      Status ran = RunSevenZipExtraction(sevenZip_, out, iso_,
                                         [&run](int percent) { run->Advance(percent); });
      if (!ran) return ran;
      return Flush(out, true);
    });
  }

  uint64_t isoBytes() const { return isoBytes_; }

 private:
  fs::path home_;
  fs::path iso_;
  fs::path isoDir_;
  fs::path sevenZip_;
  int sizeMib_ = 0;
  uint64_t isoBytes_ = 0;
};

void BM_ImageWorkspaceVsBareTools(benchmark::State& state) {
  WorkspaceBench bench;
  if (Status ready = bench.SetUp(); !ready) {
    state.SkipWithError(ready.error().message().c_str());
    return;
  }
  const int rounds = EnvInt("BREVAULT_BENCH_ROUNDS", 9);
  std::vector<double> cp, import, byHand, extract;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // Alternating order, so neither side always runs on a disk the other just filled.
      std::vector<std::pair<std::vector<double>*, std::function<Result<double>()>>> steps = {
          {&cp, [&] { return bench.Copy(); }},
          {&import, [&] { return bench.Import(); }},
          {&byHand, [&] { return bench.SevenZipByHand(); }},
          {&extract, [&] { return bench.Extract(); }}};
      if (round % 2 == 1) {
        std::swap(steps[0], steps[1]);
        std::swap(steps[2], steps[3]);
      }
      for (auto& [samples, step] : steps) {
        Result<double> seconds = step();
        if (!seconds) {
          state.SkipWithError(seconds.error().message().c_str());
          return;
        }
        samples->push_back(*seconds);
      }
    }
    state.SetIterationTime(Median(import) + Median(extract));
  }
  const double mib = static_cast<double>(bench.isoBytes()) / (1024 * 1024);
  state.counters["import_speed_vs_cp"] = Median(cp) / Median(import);
  state.counters["extract_time_vs_7zip"] = Median(extract) / Median(byHand);
  // The fastest run of each beside the medians: on a noisy disk the two together show
  // whether a gap is the step's own or a stall of the disk.
  auto fastest = [](const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
  };
  fmt::print(
      "image of {:.0f} MiB, {} interleaved rounds, medians (each run flushed to disk):\n"
      "  cp {:.2f} s, ImportIso {:.2f} s: import speed / cp speed = {:.3f} (fastest runs {:.3f})\n"
      "  7-Zip by hand {:.2f} s, extraction {:.2f} s: extraction time / 7-Zip time = {:.3f} "
      "(fastest runs {:.3f})\n",
      mib, rounds, Median(cp), Median(import), Median(cp) / Median(import),
      fastest(cp) / fastest(import), Median(byHand), Median(extract),
      Median(extract) / Median(byHand), fastest(extract) / fastest(byHand));
}
BENCHMARK(BM_ImageWorkspaceVsBareTools)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brevault
