// One large file onto a mounted USB file system through the copy engine, cache bypassed and
// flushed, as a flash copies the install image. Run through bench/flash_copy.sh, which prepares
// a loop-device NTFS volume and compares the figure with dd and cp on the same volume.
//
// BREVAULT_BENCH_FLASH_SOURCE names the file to copy, BREVAULT_BENCH_FLASH_TARGET the file to
// write on the mounted volume (removed afterwards); the benchmark skips itself without them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "usb/copy_engine.h"

namespace brevault {
namespace {

void BM_FlashCopy(benchmark::State& state) {
  const char* source = std::getenv("BREVAULT_BENCH_FLASH_SOURCE");
  const char* target = std::getenv("BREVAULT_BENCH_FLASH_TARGET");
  if (source == nullptr || target == nullptr || *source == '\0' || *target == '\0') {
    state.SkipWithError("BREVAULT_BENCH_FLASH_SOURCE and BREVAULT_BENCH_FLASH_TARGET are unset");
    return;
  }
  std::error_code error;
  auto size = static_cast<int64_t>(std::filesystem::file_size(source, error));
  if (error) {
    state.SkipWithError(("cannot read the source size: " + error.message()).c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Status copied =
        usb::CopyOneFile(source, target, size, size >= usb::kLargeFileThreshold, [](int64_t) {});
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!copied) {
      state.SkipWithError(copied.error().message().c_str());
      return;
    }
    state.SetIterationTime(seconds.count());
    state.counters["MBps"] = static_cast<double>(size) / 1e6 / seconds.count();
    std::filesystem::remove(target, error);
  }
}

BENCHMARK(BM_FlashCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brevault
