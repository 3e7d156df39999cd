// Reading a stick's partition table and partitions back and naming what differs from the layout a
// flash writes, on byte fixtures of the first sector and a disk that answers from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "usb/verify_layout.h"

namespace brevault {
namespace {

using platform::DiskGeometry;
using platform::PartitionContent;

// Dividing this by the sector size gives the sectors per MiB that Flashed uses: 2048 for 512-byte
// sectors and 256 for 4096-byte ones.
constexpr uint64_t kMiB = 1 << 20;

// Stores `value` least significant byte first, the way a partition entry keeps its first sector
// and sector count, so 0x12345678 becomes 78 56 34 12.
void PutLittleEndian32(std::vector<unsigned char>& sector, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) sector[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A master boot record with `entries` from the first slot on and the boot signature.
std::vector<unsigned char> Sector(const std::vector<usb::MbrEntry>& entries) {
  std::vector<unsigned char> sector(512, 0);
  // The 440 bytes before the table area hold boot code, and a varying pattern keeps the fixture
  // from being blank outside the entries.
  for (size_t i = 0; i < 440; ++i) sector[i] = static_cast<unsigned char>(i * 13 + 1);  // code
  for (size_t i = 0; i < entries.size(); ++i) {
    // Entries are 16 bytes each from offset 446, so slot 1 starts at 446 and slot 4 at 494; only
    // status, type, first sector and count are filled in.
    size_t at = 446 + 16 * i;
    sector[at] = entries[i].status;
    sector[at + 1] = 0xfe;  // CHS fields, which nothing reads
    sector[at + 4] = entries[i].type;
    PutLittleEndian32(sector, at + 8, entries[i].firstSector);
    PutLittleEndian32(sector, at + 12, entries[i].sectorCount);
  }
  // The boot signature is 0x55 then 0xaa at offsets 510 and 511; the first test shows that
  // clearing or swapping it makes the sector unparsable.
  sector[510] = 0x55;
  sector[511] = 0xaa;
  return sector;
}

// Only two entries are given, yet the parsed table still has a fourth slot, zeroed; the 0x9abcdef0
// count checks that all 32 bits survive, the top one included.
TEST(UsbVerifyLayoutTest, ParsesTheFourEntriesOfASignedSectorOnly) {
  std::vector<unsigned char> sector =
      Sector({{0x80, 0x0c, 2048, 0x00400000}, {0x00, 0x07, 0x12345678, 0x9abcdef0}});
  std::optional<usb::MbrTable> table = usb::ParseMbr(sector);
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[0].status, 0x80);
  EXPECT_EQ((*table)[0].type, 0x0c);
  EXPECT_EQ((*table)[0].firstSector, 2048u);
  EXPECT_EQ((*table)[0].sectorCount, 0x00400000u);
  EXPECT_EQ((*table)[1].firstSector, 0x12345678u);
  EXPECT_EQ((*table)[1].sectorCount, 0x9abcdef0u);
  EXPECT_EQ((*table)[3].type, 0);

  // Each of these must give no table: a cleared signature byte, the two signature bytes swapped, a
  // sector one byte short, and no bytes at all.
  std::vector<unsigned char> unsignedSector = sector;
  unsignedSector[511] = 0x00;
  EXPECT_FALSE(usb::ParseMbr(unsignedSector));
  std::vector<unsigned char> swapped = sector;
  std::swap(swapped[510], swapped[511]);
  EXPECT_FALSE(usb::ParseMbr(swapped));
  EXPECT_FALSE(usb::ParseMbr(std::span(sector).first(511)));
  EXPECT_FALSE(usb::ParseMbr({}));
}

// A disk that answers from fixtures; a partition without content fails to probe.
class FixtureDisk : public platform::ReadOnlyDisk {
 public:
  DiskGeometry geometry;
  std::vector<unsigned char> sector;
  std::map<int, PartitionContent> contents;
  std::optional<Error> readError;
  // Mutable because ProbePartition is const; it records each partition number asked for, in order,
  // so a test can see which partitions were probed.
  mutable std::vector<int> probed;

  const std::string& DevicePath() const override { return device_; }
  Result<std::string> PartitionDevice(int number) const override {
    return device_ + "p" + std::to_string(number);
  }
  Status DropCaches() override { return Ok(); }
  Status MountReadOnly(int, platform::PartitionFileSystem, const std::filesystem::path&) override {
    return Fail("not mountable here");
  }
  Result<DiskGeometry> Geometry() const override { return geometry; }
  Result<std::vector<unsigned char>> ReadMasterBootRecord() const override {
    // Setting readError makes reading the first sector fail with that error, as the error test
    // does.
    if (readError) return Fail(*readError);
    return sector;
  }
  Result<PartitionContent> ProbePartition(int number) const override {
    probed.push_back(number);
    auto found = contents.find(number);
    // A number missing from `contents` fails the probe, and checkLayout turns that into an error
    // naming the partition.
    if (found == contents.end()) return Fail("input/output error");
    return found->second;
  }

 private:
  std::string device_ = "/dev/loop7";
};

// What a flash leaves on a disk of `sizeBytes` with sectors of `sectorBytes`.
FixtureDisk Flashed(uint64_t sizeBytes, uint32_t sectorBytes = 512) {
  FixtureDisk disk;
  disk.geometry = {sizeBytes, sectorBytes};
  // With 512-byte sectors on 3 GiB, perMiB is 2048 and the boot partition takes 4194304 sectors
  // from sector 2048. The data partition then runs from 4196352 for 6291456 - 4196352 = 2095104
  // sectors and ends on the last sector, 6291455.
  uint32_t perMiB = static_cast<uint32_t>(kMiB / sectorBytes);
  uint32_t bootSectors = 2048 * perMiB;
  uint32_t dataStart = perMiB + bootSectors;
  uint32_t dataSectors = static_cast<uint32_t>(sizeBytes / sectorBytes) - dataStart;
  // The boot partition is active with type 0x0c and the data partition inactive with type 0x07;
  // each case below changes one of these and expects checkLayout to name it.
  disk.sector = Sector({{0x80, 0x0c, perMiB, bootSectors}, {0x00, 0x07, dataStart, dataSectors}});
  // Keys are partition numbers; labels are compared exactly, so a change of case alone is reported
  // as a mismatch.
  disk.contents = {{1, {"FAT32", "Brevault"}}, {2, {"NTFS", "Brevault Extra"}}};
  return disk;
}

// Flattens mismatches to "path: kind" strings so that a case can compare the whole list, in order,
// with one EXPECT_EQ.
std::vector<std::string> Lines(const usb::LayoutCheck& check) {
  std::vector<std::string> lines;
  for (const VerifyMismatch& mismatch : check.mismatches) {
    lines.push_back(mismatch.path + ": " + mismatch.kind);
  }
  return lines;
}

// Gives the byte offset of a 1-based partition's entry, so partition 1 is at 446 and partition 2
// at 462; the status byte is there and the type byte 4 bytes further on.
size_t EntryAt(int number) { return 446 + 16 * static_cast<size_t>(number - 1); }

TEST(UsbVerifyLayoutTest, NamesEveryDifferenceFromTheFlashedLayout) {
  constexpr uint64_t kDisk = 3ULL << 30;  // 6291456 sectors; the data partition from 4196352
  struct Case {
    std::string name;
    std::function<void(FixtureDisk&)> change;
    std::vector<std::string> lines;
    // Cleared only where checkLayout should judge the stick unfit to mount: a missing table or
    // partition, or a wrong file system. Wrong flags, types, positions or labels leave it true.
    bool mountable = true;
  };
  // The flashed table with entry `number` replaced.
  auto entry = [](FixtureDisk& disk, size_t number, usb::MbrEntry value) {
    // This is the table Flashed writes for kDisk; resizing to `number` lets a case fill slot 3 or
    // 4 and leaves any slot in between zeroed.
    std::vector<usb::MbrEntry> entries = {{0x80, 0x0c, 2048, 4194304}, {0, 0x07, 4196352, 2095104}};
    entries.resize(std::max(entries.size(), number));
    entries[number - 1] = value;
    disk.sector = Sector(entries);
  };
  const std::vector<Case> cases = {
      {"as flashed", [](FixtureDisk&) {}, {}},
      {"the disk not a whole number of MiB, filled to its last sector",
       [](FixtureDisk& disk) { disk = Flashed(kDisk + 12345 * 512); },
       {}},
      {"the data partition's end aligned down by sfdisk",
       [&](FixtureDisk& disk) {
         // This ends at 4196352 + 2093057 - 1 = 6289408, 2047 sectors short of the last sector and
         // still accepted; a shortfall of a full 2048 sectors is reported.
         entry(disk, 2, {0, 0x07, 4196352, 2095104 - 2047});
       },
       {}},
      {"4096-byte sectors", [](FixtureDisk& disk) { disk = Flashed(kDisk, 4096); }, {}},
      {"boot flag cleared",
       [](FixtureDisk& disk) { disk.sector[EntryAt(1)] = 0; },
       {"partition 1: not active"}},
      {"data partition active",
       [](FixtureDisk& disk) { disk.sector[EntryAt(2)] = 0x80; },
       {"partition 2: active"}},
      {"boot flag neither set nor clear",
       [](FixtureDisk& disk) { disk.sector[EntryAt(1)] = 0x01; },
       {"partition 1: boot flag 0x01, expected 0x80"}},
      {"FAT32 with CHS addressing",
       [](FixtureDisk& disk) { disk.sector[EntryAt(1) + 4] = 0x0b; },
       {"partition 1: type 0x0b, expected 0x0c"}},
      {"data partition typed Linux",
       [](FixtureDisk& disk) { disk.sector[EntryAt(2) + 4] = 0x83; },
       {"partition 2: type 0x83, expected 0x07"}},
      {"boot partition at the old cylinder boundary",
       [&](FixtureDisk& disk) {
         // With the boot partition at 63, partition 2 is expected at 63 + 4194304 = 4194367, so a
         // single change here also moves the expected start of the data partition.
         entry(disk, 1, {0x80, 0x0c, 63, 4194304});
       },
       {"partition 1: starts at sector 63, not on a 1 MiB boundary",
        "partition 2: starts at sector 4196352, expected 4194367"}},
      {"boot partition of 1 GiB",
       [&](FixtureDisk& disk) {
         entry(disk, 1, {0x80, 0x0c, 2048, 2097152});
       },
       {"partition 1: size 2097152 sectors, expected 4194304",
        "partition 2: starts at sector 4196352, expected 2099200"}},
      {"data partition short of the disk's end by 1 MiB",
       [&](FixtureDisk& disk) {
         // This ends at 6289407, a full 2048 sectors before the disk's last sector, 6291455.
         entry(disk, 2, {0, 0x07, 4196352, 2095104 - 2048});
       },
       {"partition 2: ends at sector 6289407, expected the disk's last sector 6291455"}},
      {"data partition beyond the disk's end",
       [&](FixtureDisk& disk) {
         // One sector too many makes it end at 4196352 + 2095105 - 1 = 6291456, past the disk's
         // last sector.
         entry(disk, 2, {0, 0x07, 4196352, 2095105});
       },
       {"partition 2: ends at sector 6291456, expected the disk's last sector 6291455"}},
      {"a third partition",
       [&](FixtureDisk& disk) {
         entry(disk, 3, {0, 0x83, 6291000, 456});
       },
       {"partition 3: extra"}},
      {"a fourth entry with a boot flag only",
       [&](FixtureDisk& disk) {
         // Status 0x80 with type and size zero still counts as an entry, so slot 4 is reported
         // while the zeroed slot 3 before it is not.
         entry(disk, 4, {0x80, 0, 0, 0});
       },
       {"partition 4: extra"}},
      {"data partition entry cleared",
       [&](FixtureDisk& disk) { entry(disk, 2, {}); },
       {"partition 2: missing"},
       false},
      {"boot partition entry of no sectors",
       [&](FixtureDisk& disk) {
         // A count of zero sectors makes the entry missing even though its type and flag are
         // right.
         entry(disk, 1, {0x80, 0x0c, 2048, 0});
       },
       {"partition 1: missing"},
       false},
      {"no boot signature",
       [](FixtureDisk& disk) { disk.sector[510] = 0; },
       {"partition table: missing"},
       false},
      {"boot label changed",
       [](FixtureDisk& disk) { disk.contents[1].label = "OTHER STICK"; },
       {"partition 1: label \"OTHER STICK\", expected \"Brevault\""}},
      {"data label of another case",
       [](FixtureDisk& disk) { disk.contents[2].label = "brevault extra"; },
       {"partition 2: label \"brevault extra\", expected \"Brevault Extra\""}},
      {"boot partition formatted FAT16",
       [](FixtureDisk& disk) {
         disk.contents[1] = {"FAT16", "Brevault"};
       },
       {"partition 1: file system FAT16, expected FAT32"},
       false},
      {"data partition wiped",
       [](FixtureDisk& disk) { disk.contents[2] = {}; },
       {"partition 2: no file system, expected NTFS"},
       false},
      {"active, typed and labelled wrong at once",
       [](FixtureDisk& disk) {
         disk.sector[EntryAt(1)] = 0;
         disk.sector[EntryAt(2) + 4] = 0x0c;
         // Three changes give three lines, ordered by partition, and within partition 1 the flag
         // comes before the label.
         disk.contents[1].label = "";
       },
       {"partition 1: not active", "partition 1: label \"\", expected \"Brevault\"",
        "partition 2: type 0x0c, expected 0x07"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh flashed 3 GiB disk, so no change carries over to the next
    // case.
    FixtureDisk disk = Flashed(kDisk);
    c.change(disk);
    Result<usb::LayoutCheck> check = usb::checkLayout(disk);
    // Mismatches are part of a successful result; only a failed read makes checkLayout return an
    // error.
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(Lines(*check), c.lines);
    EXPECT_EQ(check->mountable, c.mountable);
  }
}

// A stick never flashed, blank or formatted elsewhere, is told apart from a flashed one that
// changed: no partition carries a label a flash gives.
TEST(UsbVerifyLayoutTest, ALayoutIsBrevaultsWhenAPartitionCarriesAFlashLabel) {
  struct Case {
    std::string name;
    std::function<void(FixtureDisk&)> change;
    bool brevault;
  };
  // A stick counts as flashed as long as either partition keeps a flash label, whatever its table
  // says. With both labels changed it counts as foreign even though the table is untouched.
  const std::vector<Case> cases = {
      {"as flashed", [](FixtureDisk&) {}, true},
      {"blank", [](FixtureDisk& disk) { disk.sector.assign(512, 0); }, false},
      {"a table without entries", [](FixtureDisk& disk) { disk.sector = Sector({}); }, false},
      {"one FAT32 partition from the shop",
       [](FixtureDisk& disk) {
         disk.sector = Sector({{0x00, 0x0c, 2048, 6289408}});
         disk.contents = {{1, {"FAT32", "KINGSTON"}}};
       },
       false},
      {"both labels changed",
       [](FixtureDisk& disk) {
         disk.contents[1].label = "BOOT";
         disk.contents[2].label = "DATA";
       },
       false},
      {"boot label changed", [](FixtureDisk& disk) { disk.contents[1].label = "BOOT"; }, true},
      {"FAT label in capitals",
       [](FixtureDisk& disk) {
         // Partition 1's label in capitals still counts as a flash label here, although the
         // mismatch test reports a change of case as a label difference.
         disk.contents = {{1, {"FAT32", "BREVAULT"}}, {2, {}}};
       },
       true},
      {"data partition's entry cleared",
       [](FixtureDisk& disk) {
         // Zeroes the whole 16-byte entry of partition 2 and drops its content, so only partition
         // 1's label is left to go by.
         std::fill_n(disk.sector.begin() + EntryAt(2), 16, 0);
         disk.contents.erase(2);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDisk disk = Flashed(3ULL << 30);
    c.change(disk);
    Result<usb::LayoutCheck> check = usb::checkLayout(disk);
    ASSERT_TRUE(check) << check.error().message();
    EXPECT_EQ(check->brevaultLayout, c.brevault);
  }
}

// What the table does not hold is not probed, and what was probed is handed on.
TEST(UsbVerifyLayoutTest, OnlyPartitionsTheTableHoldsAreProbed) {
  FixtureDisk disk = Flashed(3ULL << 30);
  disk.sector[EntryAt(1) + 4] = 0;  // an empty slot: the kernel shows no partition 1
  // Probing partition 1 would now fail, so the test passes only if checkLayout skips the empty
  // slot.
  disk.contents.erase(1);
  Result<usb::LayoutCheck> check = usb::checkLayout(disk);
  ASSERT_TRUE(check) << check.error().message();
  EXPECT_EQ(disk.probed, std::vector<int>{2});
  EXPECT_EQ(Lines(*check), (std::vector<std::string>{"partition 1: missing"}));
  // contents keeps one place per expected partition, in order, and the slot that was never probed
  // has an empty content.
  ASSERT_EQ(check->contents.size(), 2u);
  EXPECT_EQ(check->contents[0].fileSystem, "");
  EXPECT_EQ(check->contents[1].label, "Brevault Extra");
}

TEST(UsbVerifyLayoutTest, AFailedReadIsAnErrorNamingItsStep) {
  struct Case {
    std::string name;
    std::function<void(FixtureDisk&)> change;
    std::string error;
  };
  // A failed read of the first sector, a failed probe of a partition the table holds, or a zero
  // sector size ends the check with an error that names the step and keeps the underlying message.
  const std::vector<Case> cases = {
      {"unreadable first sector",
       [](FixtureDisk& disk) { disk.readError = Error("input/output error"); },
       "failed to read the partition table: input/output error"},
      {"unreadable partition", [](FixtureDisk& disk) { disk.contents.erase(2); },
       "failed to read what partition 2 holds: input/output error"},
      {"no sector size", [](FixtureDisk& disk) { disk.geometry.sectorBytes = 0; },
       "failed to read the size of the disk: the disk reports 3221225472 bytes in sectors of 0 "
       "bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDisk disk = Flashed(3ULL << 30);
    c.change(disk);
    Result<usb::LayoutCheck> check = usb::checkLayout(disk);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message(), c.error);
  }
}

}  // namespace
}  // namespace brevault
