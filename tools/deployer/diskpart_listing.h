// Reading diskpart's English output: the disk list and the per-disk details. Lines may end in
// LF or CR LF; lines the parsers do not know (the version and copyright banner, "On computer:
// MINWINPC", "Leaving DiskPart...") are passed over.
//
// `list disk` (ListDisksScript). The table starts at the header line holding "Disk ###"; the
// dash line is optional; the rows follow it, up to the first line that is no row. A row is "Disk",
// the number, the status (one or more words of letters: "Online", "Offline", "No Media"), the size
// (whole number, one space, unit B, KB, MB, GB or TB, binary multiples), the free space, and
// optional "*" marks. The selected disk's row starts with "*". Fields are separated by white space,
// not columns.
//
//     Disk ###  Status         Size     Free     Dyn  Gpt
//     --------  -------------  -------  -------  ---  ---
//     Disk 0    Online          476 GB      0 B        *
//   * Disk 1    Online           14 GB      0 B
//
// Instead of the table diskpart may print "There are no fixed disks to show.": no disks.
//
// `select disk N` / `detail disk` / `list partition` per disk (DetailDisksScript). A section
// begins at "Disk N is now the selected disk."; the first non-empty line after it is the model;
// then "Key : Value" lines (spaces around the colon free) of which "Type" (the bus) and
// "Read-only" and "Current Read-only State" ("Yes" or "No") are read. The volume table's header
// holds "Volume ###" and "Ltr": a row starts with "Volume N" and its drive letter, if any, stands
// in the three columns under "Ltr" (the header's column positions count, so keep the table
// aligned as diskpart does; the cell is blank for a volume without a letter); "There are no
// volumes." instead of the table means none. The partition table's rows start with "Partition
// N"; "There are no partitions on this disk to show." means none.
//
//   Disk 1 is now the selected disk.
//
//   SanDisk Ultra USB Device
//   Disk ID: 1A2B3C4D
//   Type   : USB
//   Status : Online
//   Current Read-only State : No
//   Read-only  : No
//   Boot Disk  : No
//
//     Volume ###  Ltr  Label        Fs     Type        Size     Status     Info
//     ----------  ---  -----------  -----  ----------  -------  ---------  --------
//     Volume 3     D   Brevault     FAT32  Removable   2048 MB  Healthy
//     Volume 4     E   Brevault Ex  NTFS   Removable     12 GB  Healthy
//
//     Partition ###  Type              Size     Offset
//     -------------  ----------------  -------  -------
//     Partition 1    Primary           2048 MB  1024 KB
//     Partition 2    Primary             12 GB  2049 MB
//
// A disk holds partitions unless its section says "There are no partitions on this disk to
// show." and shows neither a partition nor a volume: when diskpart said nothing, the disk is
// treated as holding data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault::deployer {

struct ListedDisk {
  int number;
  uint64_t sizeBytes;  // as diskpart rounds it: "476 GB" is 476 GiB
  std::string status;  // "Online", "Offline", "No Media", ...
};

// The rows of `list disk`. Errors: "diskpart printed no disk list", "unreadable row in
// diskpart's disk list: \"...\"".
Result<std::vector<ListedDisk>> ParseListDisk(std::string_view out);

struct DiskDetail {
  int number;
  std::string model;
  std::string bus;  // the "Type" line: USB, SATA, NVMe, SAS, RAID, SCSI, Virtual, ...
  bool readOnly;
  std::vector<char> volumeLetters;  // upper case
  bool hasPartitions;
};

// One entry per "Disk N is now the selected disk." section, in order. Error: "diskpart printed
// no disk details".
Result<std::vector<DiskDetail>> ParseDiskDetails(std::string_view out);

}  // namespace brevault::deployer
