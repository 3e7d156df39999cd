// Readers of winget's English text output: the search table and the details of `winget show`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "software/winget_types.h"

namespace brevault {

// The rows of a `winget search` table. Columns are found in the header line ("Name", "Id",
// "Version", optional "Match") and cut by screen cells, as winget pads them, so names with wide
// or other non-ASCII characters keep their columns. No header or "no package found": no rows.
std::vector<SoftwareSearchResult> parseWingetSearchOutput(std::string_view output);

// The details of `winget show` for `packageId`: name from "Found <name> [<id>]", then
// "Version:", "Publisher:", "Homepage:" and "License Url:".
SoftwareSearchResult parseWingetShowOutput(std::string_view output, std::string_view packageId);

}  // namespace brevault
