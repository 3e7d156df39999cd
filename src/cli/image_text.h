// How the image workspace reads in a terminal: the editions with the chosen one marked, and the
// update injection's status as fields a person reads.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace brevault::cli {

// GetWimImages' records, each with "selected": the edition at `selectedIndex` (this process chose
// it), else the first whose display name is the chosen edition's as GetEditionSelectionStatus
// reports it (chosen earlier, maybe by another process). None without a choice.
Json MarkChosenEdition(Json editions, int64_t selectedIndex, const Json& selection);

// "  2  Windows 11 Pro  (chosen)" per edition; "No editions found." without any.
std::string EditionsText(const Json& editions);

// GetMsuInjectStatus as "Injected update: ...", then a running injection and why injection
// cannot run here, when they apply.
std::string MsuStatusText(const Json& status);

}  // namespace brevault::cli
