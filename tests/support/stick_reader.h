// A flashed stick image attached with both partitions mounted (as root): read-only for looking
// only, or writable to change the stick behind the program's back. The kernel's vfat and ntfs3
// drivers are used when present, else fusefat and ntfs-3g.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/process.h"
#include "support/disk_snapshot.h"
#include "support/temp_dir.h"

namespace brevault::testing {

// Changes the byte in the middle of a file on the stick.
inline void ChangeMiddleByte(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  off_t middle = ::lseek(fd, 0, SEEK_END) / 2;
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, middle), 1);
  byte = static_cast<char>(~byte);
  ASSERT_EQ(::pwrite(fd, &byte, 1, middle), 1);
  ::fsync(fd);
  ::close(fd);
}

inline Result<platform::RunResult> RunCommand(std::string program, std::vector<std::string> args) {
  return platform::RunProcess({.command = {std::move(program), std::move(args)}});
}

inline bool RanOk(const Result<platform::RunResult>& run) { return run && run->status.Success(); }

// The tools a flash onto a virtual stick and its read-back need.
inline bool DiskToolsPresent() {
  for (const char* tool :
       {"losetup", "sfdisk", "partx", "wipefs", "mkfs.vfat", "mkfs.ntfs", "ntfs-3g", "blkid"}) {
    if (!platform::LookPath(tool)) return false;
  }
  return true;
}

class StickReader {
 public:
  explicit StickReader(const std::filesystem::path& image, bool writable = false) {
    std::vector<std::string> attach = {"--find", "--show", image.string()};
    if (!writable) attach.insert(attach.begin() + 2, "--read-only");
    loop_ = TrimmedOutput("losetup", attach);
    (void)RunCommand("partx", {"-a", loop_});
    boot_ = dir_.path() / "boot";
    data_ = dir_.path() / "data";
    std::filesystem::create_directories(boot_);
    std::filesystem::create_directories(data_);
    std::string mode = writable ? "rw" : "ro";
    // As a block device mount, so the mount table names the partition.
    std::string fatOptions = (writable ? "rw+" : "ro") + (",blkdev,fsname=" + Partition(1));
    mountedBoot_ = Mount(Partition(1), boot_, "vfat", mode, {"fusefat", "-o", fatOptions});
    mountedData_ = Mount(Partition(2), data_, "ntfs3", mode, {"ntfs-3g", "-o", mode});
  }
  ~StickReader() {
    if (mountedBoot_) (void)RunCommand("umount", {boot_.string()});
    if (mountedData_) (void)RunCommand("umount", {data_.string()});
    if (!loop_.empty()) {
      (void)RunCommand("partx", {"-d", loop_});
      (void)RunCommand("losetup", {"-d", loop_});
    }
  }
  StickReader(const StickReader&) = delete;
  StickReader& operator=(const StickReader&) = delete;

  std::string Partition(int n) const { return loop_ + "p" + std::to_string(n); }
  std::string Label(int n) const {
    return TrimmedOutput("blkid", {"-p", "-o", "value", "-s", "LABEL", Partition(n)});
  }
  const std::filesystem::path& boot() const { return boot_; }
  const std::filesystem::path& data() const { return data_; }
  bool mounted() const { return mountedBoot_ && mountedData_; }

 private:
  static std::string TrimmedOutput(std::string program, std::vector<std::string> args) {
    Result<platform::RunResult> run = RunCommand(program, args);
    Status ok = platform::CheckRun(run, program);
    EXPECT_TRUE(ok) << ok.error().message();
    std::string out = ok ? run->out : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // The kernel's driver when it has one, else FUSE.
  static bool Mount(const std::string& device, const std::filesystem::path& folder,
                    const std::string& kernel, const std::string& mode,
                    std::vector<std::string> fuse) {
    if (ReadText("/proc/filesystems").find("\t" + kernel + "\n") != std::string::npos) {
      return RanOk(RunCommand("mount", {"-t", kernel, "-o", mode, device, folder.string()}));
    }
    std::string program = fuse.front();
    fuse.erase(fuse.begin());
    fuse.push_back(device);
    fuse.push_back(folder.string());
    return RanOk(RunCommand(program, fuse));
  }

  TempDir dir_;
  std::string loop_;
  std::filesystem::path boot_, data_;
  bool mountedBoot_ = false, mountedData_ = false;
};

}  // namespace brevault::testing
