// The disks the diskpart stand-in shows: read from the file BREVAULT_WINPE_DISKS names, one disk
// a line, "number sizeBytes bus model letters" (model may hold spaces; letters "-" for a disk
// without partitions, else one partition per letter, e.g. "DE"; a trailing "*" marks a GPT disk).
// A partition script's result is written back to the same file, so a later listing shows the new
// letters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Partition {
  std::string type = "Primary";  // "System", "Reserved", "Primary"
  uint64_t offset = 0;
  uint64_t size = 0;
  char letter = 0;
  std::string fileSystem;  // "" until formatted (no volume)
  std::string label;
};

struct Disk {
  int number = 0;
  uint64_t size = 0;
  std::string bus;  // "NVMe", "SATA", "USB", ...
  std::string model;
  bool gpt = false;
  std::vector<Partition> partitions;

  bool removable() const { return bus == "USB"; }
  // What "list disk" shows free: all of a disk without partitions.
  uint64_t shownFreeBytes() const;
  // Room for a new partition.
  uint64_t freeBytes() const;
  // Where a new partition starts: 1 MiB in, or after the last one.
  uint64_t nextOffset() const;
};

std::optional<std::vector<Disk>> ReadDisks(std::string& error);
bool WriteDisks(const std::vector<Disk>& disks);

// Diskpart's size text: the largest unit (B, KB, MB, GB, TB) in which the size is at least 10,
// rounded down ("1024 KB", "100 MB", "8192 MB", "256 GB").
std::string SizeText(uint64_t bytes);

// diskpart's English tables.
std::string DiskTable(const std::vector<Disk>& disks);
std::string PartitionTable(const Disk& disk);
// Volumes are numbered across all disks, in disk order.
std::string VolumeTable(const std::vector<Disk>& disks, const Disk* only);
std::string DiskDetail(const std::vector<Disk>& disks, const Disk& disk);

}  // namespace standin
