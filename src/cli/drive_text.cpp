/*
 * Renders ListUsbDrives records as the usb list table and as the one-line details the erase prompt
 * shows. Each record becomes a row of seven strings, with a header row first. TableText sizes each
 * column to its widest cell, header included. It left-aligns every column except size, which is
 * right-aligned, and leaves the last column unpadded.
 */
#include "cli/drive_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"

namespace brevault::cli {

namespace {

constexpr size_t kColumns = 7;
constexpr size_t kSizeColumn = 2;  // figures line up on the right
using Row = std::array<std::string, kColumns>;

std::string Field(const Json& drive, const char* key) { return drive.value(key, std::string()); }

// An empty cell would read as a shifted column.
std::string OrDash(std::string text) { return text.empty() ? "-" : text; }

// "physicaldrive3" -> "3".
std::string DiskNumber(const std::string& id) {
  constexpr std::string_view kPrefix = "physicaldrive";
  std::string lower = ToLowerAscii(id);
  // The prefix is matched case-insensitively; an id without it is shown unchanged, in its original
  // case.
  return lower.starts_with(kPrefix) ? lower.substr(kPrefix.size()) : id;
}

Row DriveRow(const Json& drive) {
  return {DiskNumber(Field(drive, "id")),
          Field(drive, "name"),
          Field(drive, "size"),
          OrDash(Field(drive, "serial")),
          OrDash(Field(drive, "uniqueId")),
          Field(drive, "identityStrength"),
          OrDash(Field(drive, "device"))};
}

std::string TableText(const std::vector<Row>& rows) {
  std::array<size_t, kColumns> widths{};
  for (const Row& row : rows) {
    for (size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  std::string text;
  for (const Row& row : rows) {
    // The last column is left unpadded so lines carry no trailing spaces; other columns are
    // separated by two spaces.
    for (size_t i = 0; i + 1 < kColumns; ++i) {
      // widths[i] is at least row[i].size() for every row, so the subtraction cannot wrap.
      std::string padding(widths[i] - row[i].size(), ' ');
      text += i == kSizeColumn ? padding + row[i] : row[i] + padding;
      text += "  ";
    }
    text += row[kColumns - 1] + "\n";
  }
  return text;
}

}  // namespace

std::string DrivesText(const Json& drives) {
  if (drives.empty()) return "No USB drives found.";
  std::vector<Row> rows = {{"DISK", "NAME", "SIZE", "SERIAL", "UNIQUE ID", "IDENTITY", "DEVICE"}};
  for (const Json& drive : drives) rows.push_back(DriveRow(drive));
  return TableText(rows);
}

std::string DriveDetails(const Json& drive) {
  std::string details = Field(drive, "size");
  if (std::string device = Field(drive, "device"); !device.empty()) details += ", " + device;
  std::string serial = Field(drive, "serial");
  // With no device and no serial the result is "29 GB, no serial"; with both it is "29 GB,
  // /dev/sdb, serial X".
  return details + (serial.empty() ? ", no serial" : ", serial " + serial);
}

}  // namespace brevault::cli
