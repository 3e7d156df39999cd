/*
 * Turns winget's text output into SoftwareSearchResult values. Search output is read as a table:
 * the header line gives each column's start in screen cells, and each later row is cut at those
 * cells and converted back to byte offsets, so wide characters earlier in a row do not shift its
 * columns. Show output is read line by line for a few labels. Both fill sourceUrl from the
 * identifier and version through wingetManifestBrowseURL.
 */
#include "software/winget_output.h"

#include <algorithm>
#include <optional>

#include "common/cell_width.h"
#include "common/text.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

// Handles "\n" and "\r\n" endings; a trailing newline, or empty output, adds one empty line, which
// readers treat as blank.
std::vector<std::string_view> OutputLines(std::string_view output) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    std::string_view line = output.substr(start, end == output.npos ? output.npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == output.npos) break;
    start = end + 1;
  }
  return lines;
}

// Column starts of the header, in cells.
struct TableColumns {
  size_t id = 0;
  size_t version = 0;
  std::optional<size_t> match;
  size_t headerWidth = 0;
};

// Only called on a line that passed IsHeader, so "Id" and "Version" are both present; the byte
// offsets are turned into cell counts so they can be compared with other rows.
std::optional<TableColumns> FindColumns(std::string_view header) {
  size_t id = header.find("Id");
  size_t version = header.find("Version");
  size_t match = header.find("Match");
  TableColumns columns;
  columns.id = CellWidth(header.substr(0, id));
  columns.version = CellWidth(header.substr(0, version));
  if (match != header.npos) columns.match = CellWidth(header.substr(0, match));
  columns.headerWidth = CellWidth(header);
  return columns;
}

bool IsHeader(std::string_view line) {
  return line.find("Name") != line.npos && line.find("Id") != line.npos &&
         line.find("Version") != line.npos;
}

// A line of only spaces and dashes, including an empty line, counts as the rule under the header.
bool IsRule(std::string_view line) { return line.find_first_not_of(" -") == line.npos; }

std::string CellSlice(std::string_view row, size_t fromCell, size_t toCell) {
  size_t from = ByteOffsetOfCell(row, fromCell);
  size_t to = ByteOffsetOfCell(row, toCell);
  if (to <= from) return "";
  return std::string(TrimSpace(row.substr(from, to - from)));
}

// A row must reach past the Id column's start and have its Version column start before the
// version's end; otherwise it is not a package row.
std::optional<SoftwareSearchResult> ReadRow(std::string_view row, const TableColumns& columns) {
  if (TrimSpace(row).empty() || IsRule(row)) return std::nullopt;
  size_t rowWidth = CellWidth(row);
  if (rowWidth <= columns.id) return std::nullopt;
  // The version ends at the Match column when there is one, else at the header's width, but never
  // past the row: with version at 40, no Match, header width 60 and a 52-cell row, the version is
  // cells 40 to 52.
  size_t versionEnd = std::min(columns.match.value_or(columns.headerWidth), rowWidth);
  if (columns.version >= versionEnd) return std::nullopt;
  SoftwareSearchResult result;
  result.name = CellSlice(row, 0, columns.id);
  result.id = CellSlice(row, columns.id, columns.version);
  result.version = CellSlice(row, columns.version, versionEnd);
  result.sourceUrl = wingetManifestBrowseURL(result.id, result.version);
  return result;
}

std::string_view RestAfter(std::string_view line, std::string_view label) {
  // Expects `line` to start with `label`; the rest after the label is returned trimmed.
  return TrimSpace(line.substr(label.size()));
}

}  // namespace

std::vector<SoftwareSearchResult> parseWingetSearchOutput(std::string_view output) {
  // The phrase is looked for in any case anywhere in the output, before any table is read.
  if (ToLowerAscii(output).find("no package found") != std::string::npos) return {};
  std::vector<std::string_view> lines = OutputLines(output);
  auto header = std::find_if(lines.begin(), lines.end(), IsHeader);
  if (header == lines.end()) return {};
  std::optional<TableColumns> columns = FindColumns(*header);
  std::vector<SoftwareSearchResult> results;
  for (auto row = header + 1; row != lines.end(); ++row) {
    // FindColumns always returns a value, so dereferencing it here is sound.
    if (std::optional<SoftwareSearchResult> result = ReadRow(*row, *columns)) {
      results.push_back(std::move(*result));
    }
  }
  return results;
}

// Later lines with the same label overwrite earlier ones, and fields whose label never appears
// stay "".
SoftwareSearchResult parseWingetShowOutput(std::string_view output, std::string_view packageId) {
  SoftwareSearchResult result;
  result.id = std::string(packageId);
  for (std::string_view raw : OutputLines(output)) {
    std::string_view line = TrimSpace(raw);
    if (line.starts_with("Found ")) {
      size_t bracket = line.rfind('[');
      // The last "[" is used, so "Found My [Beta] App [Contoso.App]" gives the name "My [Beta]
      // App"; bracket > 6 keeps the name from being empty.
      if (bracket != line.npos && bracket > 6 && line.ends_with("]")) {
        result.name = std::string(TrimSpace(line.substr(6, bracket - 6)));
      }
    } else if (line.starts_with("Version:")) {
      result.version = std::string(RestAfter(line, "Version:"));
    } else if (line.starts_with("Publisher:")) {
      result.publisher = std::string(RestAfter(line, "Publisher:"));
    } else if (line.starts_with("Homepage:")) {
      result.siteUrl = std::string(RestAfter(line, "Homepage:"));
    } else if (line.starts_with("License Url:")) {
      result.licenseUrl = std::string(RestAfter(line, "License Url:"));
    }
  }
  // The passed identifier is used rather than the one in the output; with no "Version:" line the
  // version is "" and sourceUrl is "".
  result.sourceUrl = wingetManifestBrowseURL(packageId, result.version);
  return result;
}

}  // namespace brevault
