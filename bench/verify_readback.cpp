// Reading a flashed stick back as a verification does: the image opened read-only, its cache
// dropped, both partitions mounted read-only and the install image compared with its source by
// SHA-256: /0 with the source hashed beside the stick (a verification started later), /1 with its
// digest kept from the flash (right after one). "MBps" times the comparison, "MountSeconds" what
// came before it. Run through bench/verify_readback.sh, which
// prepares the stick image and compares the figure with `dd iflag=direct` of the same partition.
//
// BREVAULT_BENCH_VERIFY_IMAGE names the stick image (MBR, FAT32 then NTFS holding
// BV/install.wim), BREVAULT_BENCH_VERIFY_SOURCE the file it must match; the benchmark skips
// itself without them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/disk_reader.h"
#include "platform/file_digest.h"
#include "platform/file_stamp.h"
#include "usb/mount_folders.h"
#include "usb/verify_compare.h"

namespace brevault {
namespace {

// Mounts and disk released in that order, as the verification does.
struct Opened {
  usb::MountFolders folders;
  std::unique_ptr<platform::ReadOnlyDisk> disk;
  ~Opened() {
    usb::CleanUpMountFolders(folders);
    disk.reset();
  }
};

Status Mount(const std::string& image, Opened& opened) {
  std::error_code error;
  platform::DiskHardware hardware{.device = image, .isVirtual = true};
  hardware.sizeBytes = static_cast<int64_t>(std::filesystem::file_size(image, error));
  Result<std::unique_ptr<platform::ReadOnlyDisk>> disk =
      platform::ReadOnlyDisk::Open(hardware, true);
  if (!disk) return Fail(disk.error());
  opened.disk = std::move(*disk);
  if (Status dropped = opened.disk->DropCaches(); !dropped) return dropped;
  Result<usb::MountFolders> folders = usb::CreateMountFolders();
  if (!folders) return Fail(folders.error());
  opened.folders = *folders;
  if (Status mounted =
          opened.disk->MountReadOnly(1, platform::PartitionFileSystem::kFat32, opened.folders.boot);
      !mounted) {
    return mounted;
  }
  return opened.disk->MountReadOnly(2, platform::PartitionFileSystem::kNtfs, opened.folders.data);
}

void BM_VerifyReadBack(benchmark::State& state) {
  const char* image = std::getenv("BREVAULT_BENCH_VERIFY_IMAGE");
  const char* source = std::getenv("BREVAULT_BENCH_VERIFY_SOURCE");
  if (image == nullptr || source == nullptr || *image == '\0' || *source == '\0') {
    state.SkipWithError("BREVAULT_BENCH_VERIFY_IMAGE and BREVAULT_BENCH_VERIFY_SOURCE are unset");
    return;
  }
  // A read-back right after a flash has the source's digest from the copy; a later one hashes it.
  bool keptFromFlash = state.range(0) == 1;
  usb::SourceDigests kept;
  if (keptFromFlash) {
    Result<platform::FileStamp> stamp = platform::StampOf(source);
    Result<Sha256Digest> digest = platform::Sha256File(source);
    if (!stamp || !digest) {
      state.SkipWithError("cannot read the source");
      return;
    }
    kept.Keep(source, {*stamp, *digest});
  }
  usb::VerifyPlan plan;
  plan.boot = {{}, {"System Volume Information"}, "Brevault", {}};
  plan.data = {
      {{"BV/install.wim", {source, {}}}}, {"System Volume Information"}, "Brevault Extra", {}};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Opened opened;
    if (Status mounted = Mount(image, opened); !mounted) {
      state.SkipWithError(mounted.error().message().c_str());
      return;
    }
    // dd is timed from its first read: so is the comparison, and the mounts apart.
    auto mountedAt = std::chrono::steady_clock::now();
    Result<VerifyResult> result = usb::compareMedia(plan, opened.folders.boot, opened.folders.data,
                                                    nullptr, keptFromFlash ? &kept : nullptr);
    auto end = std::chrono::steady_clock::now();
    std::chrono::duration<double> seconds = end - mountedAt;
    std::chrono::duration<double> withMount = end - start;
    if (!result || !result->mismatches.empty() || result->filesChecked != 1) {
      state.SkipWithError(result ? "the stick does not match its source"
                                 : result.error().message().c_str());
      return;
    }
    state.SetIterationTime(seconds.count());
    state.counters["MBps"] = static_cast<double>(result->bytesRead) / 1e6 / seconds.count();
    state.counters["MountSeconds"] = withMount.count() - seconds.count();
  }
}

BENCHMARK(BM_VerifyReadBack)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brevault
