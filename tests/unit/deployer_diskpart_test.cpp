/*
 * Tests for the diskpart side of the deployer. They check the scripts it writes for partitioning
 * and inventory, the choice of drive letters for the new partitions, and the parsers for "list
 * disk" output and per-disk "detail disk" plus "list partition" output. Scripts are compared byte
 * for byte, including CR LF endings and the closing exit. The parsers run on recorded fixtures,
 * both as stored and converted to CR LF with WithCrLf, and on inline snippets for edge cases. A
 * failed parse carries a message naming the unreadable row or the missing section.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deployer/diskpart.h"
#include "deployer/diskpart_listing.h"
#include "unit/deployer_fixtures.h"

namespace brevault::deployer {
namespace {

// UEFI layout: the disk is cleaned and turned to GPT, then gets a 260 MB FAT32 system partition, a
// 16 MB MSR without a filesystem or letter, and an NTFS Windows partition over the rest; the two
// letters come from the pair passed in.
TEST(DeployerDiskpartScript, UefiLayoutIsGptWithEspMsrAndWindows) {
  EXPECT_EQ(PartitionScript(0, Firmware::kUefi, {'S', 'W'}),
            "select disk 0\r\n"
            "clean\r\n"
            "convert gpt\r\n"
            "create partition efi size=260\r\n"
            "format quick fs=fat32 label=\"System\"\r\n"
            "assign letter=S\r\n"
            "create partition msr size=16\r\n"
            "create partition primary\r\n"
            "format quick fs=ntfs label=\"Windows\"\r\n"
            "assign letter=W\r\n"
            "exit\r\n");
}

// BIOS layout: MBR with a 500 MB NTFS system partition marked active before its letter is
// assigned, and no MSR; the disk number is written as given, two digits included.
TEST(DeployerDiskpartScript, BiosLayoutIsMbrWithActiveSystemPartition) {
  EXPECT_EQ(PartitionScript(12, Firmware::kBios, {'V', 'U'}),
            "select disk 12\r\n"
            "clean\r\n"
            "convert mbr\r\n"
            "create partition primary size=500\r\n"
            "format quick fs=ntfs label=\"System\"\r\n"
            "active\r\n"
            "assign letter=V\r\n"
            "create partition primary\r\n"
            "format quick fs=ntfs label=\"Windows\"\r\n"
            "assign letter=U\r\n"
            "exit\r\n");
}

TEST(DeployerDiskpartScript, InventoryScriptsAndFirmwareNames) {
  EXPECT_EQ(ListDisksScript(), "list disk\r\nexit\r\n");
  // Each listed disk gets select, detail and list partition in the order given, and the script
  // always ends with exit, even for an empty list.
  EXPECT_EQ(DetailDisksScript({0, 2}),
            "select disk 0\r\ndetail disk\r\nlist partition\r\n"
            "select disk 2\r\ndetail disk\r\nlist partition\r\n"
            "exit\r\n");
  EXPECT_EQ(DetailDisksScript({}), "exit\r\n");
  EXPECT_EQ(FirmwareName(Firmware::kUefi), "UEFI");
  EXPECT_EQ(FirmwareName(Firmware::kBios), "BIOS");
}

// S and W are used when free; a taken one is replaced by the highest free letter from Z down, the
// system letter picked first, skipping X. Letters in use match regardless of case, and C and D can
// be picked once nothing higher is free.
TEST(DeployerTargetLetters, PrefersSAndWThenTheEndOfTheAlphabet) {
  std::vector<char> allButCAndD;
  for (char letter = 'E'; letter <= 'Z'; ++letter) allButCAndD.push_back(letter);
  struct Case {
    const char* name;
    std::vector<char> inUse;
    char system, windows;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing in use", {}, 'S', 'W'},
           {"S taken", {'C', 'S'}, 'Z', 'W'},
           {"W taken", {'W', 'D'}, 'S', 'Z'},
           {"both taken", {'S', 'W'}, 'Z', 'Y'},
           {"lower case counts, X is WinPE's", {'s', 'w', 'z', 'y'}, 'V', 'U'},
           {"only C and D left", allButCAndD, 'D', 'C'},
       }) {
    SCOPED_TRACE(c.name);
    Result<TargetLetters> letters = ChooseTargetLetters(c.inUse);
    ASSERT_TRUE(letters) << letters.error().message();
    EXPECT_EQ(letters->system, c.system);
    EXPECT_EQ(letters->windows, c.windows);
  }
}

TEST(DeployerTargetLetters, FailsWhenFewerThanTwoLettersAreFree) {
  std::vector<char> allButC;
  for (char letter = 'D'; letter <= 'Z'; ++letter) allButC.push_back(letter);
  // A and B are free here, and still never taken.
  Result<TargetLetters> letters = ChooseTargetLetters(allButC);
  ASSERT_FALSE(letters);
  // The failure carries its own message rather than an empty Result.
  EXPECT_EQ(letters.error().message(), "no free drive letters for the new partitions");
}

// Sizes are read in binary units (476 GB is 476 × 2^30 bytes), and a multi-word status such as "No
// Media" is kept whole, with size 0.
TEST(DeployerDiskpartListing, ReadsListDiskFromLaptopAndDesktop) {
  struct Expected {
    int number;
    uint64_t sizeBytes;
    std::string status;
  };
  constexpr uint64_t kGiB = 1ULL << 30;
  struct Case {
    const char* fixture;
    std::vector<Expected> disks;
  };
  for (const Case& c : std::vector<Case>{
           {"laptop_list_disk.txt", {{0, 476 * kGiB, "Online"}, {1, 14 * kGiB, "Online"}}},
           {"desktop_list_disk.txt",
            {{0, 931 * kGiB, "Online"},
             {1, 1863 * kGiB, "Online"},
             {2, 29 * kGiB, "Online"},
             {3, 0, "No Media"}}},
       }) {
    // Each fixture is parsed twice, the second time with CR LF line ends, and must yield the same
    // disks.
    for (bool crlf : {false, true}) {
      SCOPED_TRACE(std::string(c.fixture) + (crlf ? " (CR LF)" : ""));
      std::string text = ReadFixture(c.fixture);
      ASSERT_FALSE(text.empty());
      Result<std::vector<ListedDisk>> disks = ParseListDisk(crlf ? WithCrLf(text) : text);
      ASSERT_TRUE(disks) << disks.error().message();
      ASSERT_EQ(disks->size(), c.disks.size());
      for (size_t i = 0; i < c.disks.size(); ++i) {
        EXPECT_EQ((*disks)[i].number, c.disks[i].number);
        EXPECT_EQ((*disks)[i].sizeBytes, c.disks[i].sizeBytes);
        EXPECT_EQ((*disks)[i].status, c.disks[i].status);
      }
    }
  }
}

// B, KB, MB, GB and TB scale by powers of 1024; the '*' before the selected disk, two-digit disk
// numbers and the Free and Gpt columns do not disturb the row.
TEST(DeployerDiskpartListing, ReadsSizesInEveryUnit) {
  std::string out =
      "  Disk ###  Status         Size     Free     Dyn  Gpt\n"
      "  --------  -------------  -------  -------  ---  ---\n"
      "  Disk 0    Online          512 B      0 B\n"
      "  Disk 1    Online           64 KB     0 B\n"
      "  Disk 2    Online          300 MB     0 B\n"
      "* Disk 3    Online           14 GB     0 B        *\n"
      "  Disk 14   Online            2 TB  1024 KB        *\n";
  Result<std::vector<ListedDisk>> disks = ParseListDisk(out);
  ASSERT_TRUE(disks) << disks.error().message();
  std::vector<std::pair<int, uint64_t>> read;
  for (const ListedDisk& disk : *disks) read.emplace_back(disk.number, disk.sizeBytes);
  EXPECT_EQ(
      read,
      (std::vector<std::pair<int, uint64_t>>{
          {0, 512}, {1, 64ULL << 10}, {2, 300ULL << 20}, {3, 14ULL << 30}, {14, 2ULL << 40}}));
}

TEST(DeployerDiskpartListing, ListDiskWithoutTableOrWithBrokenRow) {
  // This notice is read as a machine with no disks and returns an empty list, while empty output
  // or a service error is a failure.
  Result<std::vector<ListedDisk>> none = ParseListDisk(
      "\nMicrosoft DiskPart version 10.0.22621.1\n\nThere are no fixed disks to show.\n");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());

  struct Case {
    std::string out;
    std::string error;
  };
  // An unknown unit (PB), a missing status column and a non-numeric disk number each fail, and the
  // error quotes the row without its leading spaces.
  for (const Case& c : std::vector<Case>{
           {"", "diskpart printed no disk list"},
           {"Virtual Disk Service error:\nThe service failed to initialize.\n",
            "diskpart printed no disk list"},
           {"  Disk ###  Status  Size\n  --------\n  Disk 0    Online   476 PB  0 B\n",
            "unreadable row in diskpart's disk list: \"Disk 0    Online   476 PB  0 B\""},
           {"  Disk ###  Status  Size\n  Disk 1    476 GB  0 B\n",
            "unreadable row in diskpart's disk list: \"Disk 1    476 GB  0 B\""},
           {"  Disk ###  Status  Size\n  Disk X    Online  476 GB  0 B\n",
            "unreadable row in diskpart's disk list: \"Disk X    Online  476 GB  0 B\""},
       }) {
    SCOPED_TRACE(c.out);
    Result<std::vector<ListedDisk>> disks = ParseListDisk(c.out);
    ASSERT_FALSE(disks);
    EXPECT_EQ(disks.error().message(), c.error);
  }
}

// Per disk the parser takes the number, model, bus (the Type line), read-only state, the letters
// of its volumes, and whether it holds any data.
TEST(DeployerDiskpartListing, ReadsTheLaptopDetails) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string text = ReadFixture("laptop_detail_disks.txt");
    Result<std::vector<DiskDetail>> details = ParseDiskDetails(crlf ? WithCrLf(text) : text);
    ASSERT_TRUE(details) << details.error().message();
    ASSERT_EQ(details->size(), 2u);
    const DiskDetail& nvme = (*details)[0];
    EXPECT_EQ(nvme.number, 0);
    EXPECT_EQ(nvme.model, "Samsung SSD 970 EVO Plus 500GB");
    EXPECT_EQ(nvme.bus, "NVMe");
    EXPECT_FALSE(nvme.readOnly);
    // Two of its three volumes have no letter.
    EXPECT_EQ(nvme.volumeLetters, std::vector<char>{'C'});
    EXPECT_TRUE(nvme.hasPartitions);
    const DiskDetail& stick = (*details)[1];
    EXPECT_EQ(stick.number, 1);
    EXPECT_EQ(stick.model, "SanDisk Ultra USB 3.0 USB Device");
    EXPECT_EQ(stick.bus, "USB");
    EXPECT_EQ(stick.volumeLetters, (std::vector<char>{'D', 'E'}));
    EXPECT_TRUE(stick.hasPartitions);
  }
}

// hasPartitions defaults to true; only an explicit statement of no volumes and no partitions
// clears it.
TEST(DeployerDiskpartListing, EmptyDiskOnlyWhenDiskpartSaysSo) {
  Result<std::vector<DiskDetail>> details =
      ParseDiskDetails(ReadFixture("desktop_detail_disks.txt"));
  ASSERT_TRUE(details) << details.error().message();
  ASSERT_EQ(details->size(), 4u);
  // New SSD: "There are no volumes." and no partitions.
  EXPECT_EQ((*details)[0].bus, "SATA");
  EXPECT_TRUE((*details)[0].volumeLetters.empty());
  // Disk 0 is the only one marked empty here.
  EXPECT_FALSE((*details)[0].hasPartitions);
  EXPECT_EQ((*details)[1].volumeLetters, std::vector<char>{'C'});
  EXPECT_TRUE((*details)[1].hasPartitions);
  // The card reader's partition listing failed: nothing proves it empty.
  EXPECT_EQ((*details)[3].model, "Generic- SD/MMC USB Device");
  EXPECT_TRUE((*details)[3].volumeLetters.empty());
  EXPECT_TRUE((*details)[3].hasPartitions);
}

TEST(DeployerDiskpartListing, ReadOnlyVolumesWithoutPartitionTableAndNoSection) {
  std::string out =
      "Disk 2 is now the selected disk.\n"
      "\n"
      "Msft Virtual Disk\n"
      "Type   : File Backed Virtual\n"
      "Current Read-only State : Yes\n"
      "Read-only  : No\n"
      "\n"
      "  Volume ###  Ltr  Label        Fs     Type        Size     Status     Info\n"
      "  ----------  ---  -----------  -----  ----------  -------  ---------  --------\n"
      "  Volume 7     g   G            NTFS   Partition     10 GB  Healthy\n"
      "\n"
      "There are no partitions on this disk to show.\n";
  Result<std::vector<DiskDetail>> details = ParseDiskDetails(out);
  ASSERT_TRUE(details) << details.error().message();
  ASSERT_EQ(details->size(), 1u);
  EXPECT_EQ((*details)[0].bus, "File Backed Virtual");
  // The "Current Read-only State : Yes" line sets readOnly even though the plain "Read-only" line
  // says No.
  EXPECT_TRUE((*details)[0].readOnly);
  // The letter is read from its column, not mistaken for the one-letter label after it.
  EXPECT_EQ((*details)[0].volumeLetters, std::vector<char>{'G'});
  // A volume is data even where the partition listing shows none.
  EXPECT_TRUE((*details)[0].hasPartitions);

  // Output with no selected-disk section is an error, not an empty list, unlike "list disk" with
  // no disks.
  Result<std::vector<DiskDetail>> none = ParseDiskDetails(
      "Microsoft DiskPart version 10.0.22621.1\n\nThe disk you specified is not valid.\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "diskpart printed no disk details");
}

// The letter column is blank and Q belongs to the label column, so no letter may be read, yet the
// volume still makes the disk count as holding data.
TEST(DeployerDiskpartListing, BlankLetterColumnWithOneLetterLabel) {
  std::string out =
      "Disk 0 is now the selected disk.\n"
      "\n"
      "WDC WD10EZEX-08WN4A0\n"
      "Type   : SATA\n"
      "\n"
      "  Volume ###  Ltr  Label        Fs     Type        Size     Status     Info\n"
      "  ----------  ---  -----------  -----  ----------  -------  ---------  --------\n"
      "  Volume 1         Q            NTFS   Partition    931 GB  Healthy\n";
  Result<std::vector<DiskDetail>> details = ParseDiskDetails(out);
  ASSERT_TRUE(details) << details.error().message();
  ASSERT_EQ(details->size(), 1u);
  EXPECT_TRUE((*details)[0].volumeLetters.empty());
  EXPECT_TRUE((*details)[0].hasPartitions);
}

}  // namespace
}  // namespace brevault::deployer
