/*
 * Unit tests for choosing the target disk. They cover merging diskpart's listing with its per-disk
 * details, filtering candidates with a reason for each skipped disk, sizing what an image needs,
 * refusing disks that are too small, describing a disk on one line, and deciding when the user
 * must retype the disk number. MachineDisks runs recorded fixture output through both parsers and
 * the merge, so the candidate and description tests use the engine's own data path. FixedDisk
 * builds a baseline disk that passes every filter, and each table case changes one field of it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "deployer/disk_choice.h"
#include "deployer/diskpart_listing.h"
#include "unit/deployer_fixtures.h"

namespace brevault::deployer {
namespace {

// Binary units, so sizes match diskpart's "GB" (1 GB here is 2^30 bytes, as the listing tests
// show).
constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kGiB = 1ULL << 30;

// The disks of a machine as the engine sees them: `<machine>_list_disk.txt` merged with
// `<machine>_detail_disks.txt`.
std::vector<Disk> MachineDisks(const std::string& machine) {
  // Both parsers must succeed; on failure the EXPECT names the machine and an empty vector is
  // returned, so the caller's own size or candidate assertions fail instead of crashing.
  Result<std::vector<ListedDisk>> listed = ParseListDisk(ReadFixture(machine + "_list_disk.txt"));
  Result<std::vector<DiskDetail>> details =
      ParseDiskDetails(ReadFixture(machine + "_detail_disks.txt"));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void; the early return below keeps the merge from dereferencing a failed Result.
  EXPECT_TRUE(listed && details) << machine;
  if (!listed || !details) return {};
  return MergeDiskListing(*listed, *details);
}

// Reduces disks to their numbers so order and membership are checked in one EXPECT_EQ.
std::vector<int> Numbers(const std::vector<Disk>& disks) {
  std::vector<int> numbers;
  for (const Disk& disk : disks) numbers.push_back(disk.number);
  return numbers;
}

// Aggregate order is number, sizeBytes, status, model, bus, readOnly, letters, hasPartitions; the
// defaults (Online, SATA, writable, no letters) make it a candidate.
Disk FixedDisk(int number, uint64_t sizeBytes, bool hasPartitions) {
  return Disk{number, sizeBytes, "Online", "Model", "SATA", false, {}, hasPartitions};
}

TEST(DeployerDiskChoice, MergesListingWithDetailsByNumber) {
  // Disk 7 has details but no listed row, and disk 0 has a row but no details.
  std::vector<ListedDisk> listed = {{0, 476 * kGiB, "Online"}, {1, 14 * kGiB, "Online"}};
  std::vector<DiskDetail> details = {{1, "Stick", "USB", false, {'D', 'E'}, true},
                                     {7, "Unlisted", "SATA", false, {}, false}};
  std::vector<Disk> disks = MergeDiskListing(listed, details);
  // Output follows the listing: unlisted detail entries are dropped, and listed disks are kept
  // even without details.
  ASSERT_EQ(Numbers(disks), (std::vector<int>{0, 1}));
  // Disk 0 had no details: no bus, and it counts as holding data.
  EXPECT_EQ(disks[0].sizeBytes, 476 * kGiB);
  EXPECT_EQ(disks[0].bus, "");
  EXPECT_TRUE(disks[0].hasPartitions);
  EXPECT_EQ(disks[1].model, "Stick");
  EXPECT_EQ(disks[1].bus, "USB");
  // Status comes from the listing, while model, bus and letters come from the matching detail
  // entry.
  EXPECT_EQ(disks[1].status, "Online");
  EXPECT_EQ(disks[1].letters, (std::vector<char>{'D', 'E'}));
}

TEST(DeployerDiskChoice, CandidatesOfRealMachines) {
  struct Case {
    const char* machine;
    std::vector<char> mediaLetters;
    std::vector<int> candidates;
    std::vector<std::string> skipped;
  };
  // The desktop passes lower-case media letters, so the match ignores case and the reason prints
  // them upper-cased; stick_only yields no candidates without any error.
  for (const Case& c : std::vector<Case>{
           {"laptop", {'D', 'E'}, {0}, {"disk 1 (USB): holds the deployment media (D:, E:)"}},
           {"desktop",
            {'d', 'e'},
            {0, 1},
            {"disk 2 (USB): holds the deployment media (D:, E:)",
             "disk 3 (USB): not a fixed disk"}},
           {"stick_only", {'D', 'E'}, {}, {"disk 0 (USB): holds the deployment media (D:, E:)"}},
       }) {
    SCOPED_TRACE(c.machine);
    Candidates candidates = TargetCandidates(MachineDisks(c.machine), c.mediaLetters);
    EXPECT_EQ(Numbers(candidates.disks), c.candidates);
    EXPECT_EQ(candidates.skipped, c.skipped);
  }
}

TEST(DeployerDiskChoice, SkipsEveryDiskThatIsNoTarget) {
  struct Case {
    Disk disk;
    std::string skipped;  // empty: a candidate
  };
  // Copies the baseline and applies one change, so each case trips exactly one filter.
  auto with = [](auto change) {
    Disk disk = FixedDisk(4, 500 * kGiB, true);
    change(disk);
    return disk;
  };
  // NVMe and Virtual buses stay candidates; USB, SD, MMC and File Backed Virtual are rejected as
  // not fixed; an empty bus means the disk had no details and prints without the parenthesised
  // bus.
  for (const Case& c : std::vector<Case>{
           {FixedDisk(4, 500 * kGiB, true), ""},
           {with([](Disk& d) { d.bus = "NVMe"; }), ""},
           {with([](Disk& d) { d.bus = "Virtual"; }), ""},
           {with([](Disk& d) { d.bus = "USB"; }), "disk 4 (USB): not a fixed disk"},
           {with([](Disk& d) { d.bus = "SD"; }), "disk 4 (SD): not a fixed disk"},
           {with([](Disk& d) { d.bus = "MMC"; }), "disk 4 (MMC): not a fixed disk"},
           {with([](Disk& d) { d.bus = "File Backed Virtual"; }),
            "disk 4 (File Backed Virtual): not a fixed disk"},
           {with([](Disk& d) { d.readOnly = true; }), "disk 4 (SATA): read-only"},
           {with([](Disk& d) { d.status = "Offline"; }), "disk 4 (SATA): status \"Offline\""},
           {with([](Disk& d) { d.sizeBytes = 0; }), "disk 4 (SATA): no media (size 0)"},
           {with([](Disk& d) { d.bus = ""; }), "disk 4: diskpart showed no details"},
           // The stick's letters exclude it whatever bus its bridge reports.
           {with([](Disk& d) {
              // 'f' matches media letter 'F' regardless of case, and the reason lists only the
              // matching letter, so C is left out of it.
              d.letters = {'C', 'f'};
            }),
            "disk 4 (SATA): holds the deployment media (F:)"},
       }) {
    // A candidate case has no reason text, so it gets a fixed trace label.
    SCOPED_TRACE(c.skipped.empty() ? "candidate" : c.skipped);
    Candidates candidates = TargetCandidates({c.disk}, {'F', 'G'});
    if (c.skipped.empty()) {
      EXPECT_EQ(Numbers(candidates.disks), std::vector<int>{4});
      EXPECT_TRUE(candidates.skipped.empty());
    } else {
      EXPECT_TRUE(candidates.disks.empty());
      EXPECT_EQ(candidates.skipped, std::vector<std::string>{c.skipped});
    }
  }
}

TEST(DeployerDiskChoice, RequiredBytesAddGrowthAndSystemPartitions) {
  // With no image, only the 4 GiB base remains; a 10 GiB image needs 13 GiB plus that base, 17 GiB
  // in all.
  EXPECT_EQ(RequiredDiskBytes(0), 4 * kGiB);
  EXPECT_EQ(RequiredDiskBytes(10 * kGiB), 13 * kGiB + 4 * kGiB);
  // Near the top of the range the sum saturates at the maximum instead of wrapping to a small
  // number.
  EXPECT_EQ(RequiredDiskBytes(std::numeric_limits<uint64_t>::max() - kGiB),
            std::numeric_limits<uint64_t>::max());
}

TEST(DeployerDiskChoice, RefusesADiskSmallerThanTheImageNeeds) {
  struct Case {
    uint64_t diskBytes, requiredBytes;
    std::string error;  // empty: fits
  };
  for (const Case& c : std::vector<Case>{
           {60 * kGiB, 80 * kGiB + kGiB / 2,
            "disk 1 (60.0 GB) is smaller than the 80.5 GB this image needs"},
           // Rounded apart: the disk down, the need up.
           {60 * kGiB - 1, 60 * kGiB,
            "disk 1 (59.9 GB) is smaller than the 60.0 GB this image needs"},
           {60 * kGiB, 60 * kGiB + 1,
            "disk 1 (60.0 GB) is smaller than the 60.1 GB this image needs"},
           {900 * kMiB, 4 * kGiB, "disk 1 (900.0 MB) is smaller than the 4.0 GB this image needs"},
           {60 * kGiB, 60 * kGiB, ""},
           {2048 * kGiB, 17 * kGiB, ""},
       }) {
    SCOPED_TRACE(c.error);
    // A disk exactly as large as the need fits; only a strictly smaller one fails, and sizes under
    // 1 GiB are shown in MB.
    Status fits = CheckDiskFits(FixedDisk(1, c.diskBytes, true), c.requiredBytes);
    if (c.error.empty()) {
      // On an unexpected refusal the message is printed to show which rule fired.
      EXPECT_TRUE(fits) << fits.error().message();
    } else {
      ASSERT_FALSE(fits);
      EXPECT_EQ(fits.error().message(), c.error);
    }
  }
}

TEST(DeployerDiskChoice, DescribesADiskOnOneLine) {
  std::vector<Disk> laptop = MachineDisks("laptop");
  ASSERT_EQ(laptop.size(), 2u);
  // Format is "Disk N: size, model, bus, holds partitions|empty", with the size at one decimal.
  EXPECT_EQ(DescribeDisk(laptop[0]),
            "Disk 0: 476.0 GB, Samsung SSD 970 EVO Plus 500GB, NVMe, holds partitions");
  std::vector<Disk> desktop = MachineDisks("desktop");
  ASSERT_EQ(desktop.size(), 4u);
  EXPECT_EQ(DescribeDisk(desktop[0]), "Disk 0: 931.0 GB, CT1000MX500SSD1, SATA, empty");
  // 1863 GiB is shown as 1.8 TB: the unit steps up past 1024 GB, and 1863/1024 = 1.82 is printed
  // as 1.8.
  EXPECT_EQ(DescribeDisk(desktop[1]), "Disk 1: 1.8 TB, ST2000DM008-2FR102, SATA, holds partitions");
  // Sizes under 1 KiB print as whole bytes without a decimal, and an empty model or bus prints as
  // "unknown".
  EXPECT_EQ(DescribeDisk(Disk{5, 512, "Online", "", "", false, {}, true}),
            "Disk 5: 512 B, unknown model, unknown bus, holds partitions");
}

// Retyping is required whenever the chosen disk holds partitions, even if it is the only
// candidate, and also when it is not among the candidates at all.
TEST(DeployerDiskChoice, RetypingTheNumberGuardsEveryDiskWithData) {
  Disk empty = FixedDisk(0, 500 * kGiB, false);
  Disk used = FixedDisk(1, 500 * kGiB, true);
  Disk otherEmpty = FixedDisk(2, 500 * kGiB, false);
  struct Case {
    const char* name;
    std::vector<Disk> candidates;
    Disk chosen;
    DiskConfirmation confirmation;
  };
  for (const Case& c : std::vector<Case>{
           {"only candidate, empty", {empty}, empty, DiskConfirmation::kNone},
           {"picked empty among several", {empty, used}, empty, DiskConfirmation::kNone},
           {"only candidate, holds partitions", {used}, used, DiskConfirmation::kRetypeNumber},
           {"holds partitions among several", {empty, used}, used, DiskConfirmation::kRetypeNumber},
           {"not a candidate", {empty}, otherEmpty, DiskConfirmation::kRetypeNumber},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfirmationFor(c.candidates, c.chosen), c.confirmation);
  }
}

}  // namespace
}  // namespace brevault::deployer
