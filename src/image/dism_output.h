// Reading DISM's English output: failure markers, the inventory of mounted images and the
// progress of a package operation (the bar itself is read by common/dism_progress.h, which the
// deployment engine shares). Pure text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dism_progress.h"  // the progress bar, shared with the deployment engine
#include "common/error.h"
#include "image/dism_runner.h"

namespace brevault {

// Both texts trimmed, the non-empty ones joined by one line feed, standard output first.
std::string CombineDismOutput(std::string_view out, std::string_view err);

// "" for an empty (trimmed) output, else "\nDISM output:\n" followed by it.
std::string DismOutputSuffix(std::string_view combined);

// `base` followed by the output suffix of `combined`; the causes of `base` stay recognisable.
Error WithDismOutput(const Error& base, std::string_view combined);

// Lower-cased, the text contains "rpc server is unavailable", "error:" or "0x800706ba".
bool DismOutputShowsFailure(std::string_view text);

// The error text, lower-cased, contains "rpc server is unavailable" or "0x800706ba".
bool IsDismInventoryUnavailable(const Error& error);

// The "Mount Dir : ", "Image File : ", "Status : " entries of /Get-MountedImageInfo, in the order
// printed; an entry without a mount folder or an image file is dropped.
std::vector<DismMountedImage> ParseMountedDismImages(std::string_view out);

// Overall percentage of image `index` of `count` at `imagePercent`: the whole-number part of
// ((index - 1) * 100 + imagePercent) / count, lowered to 99 once it reaches 100, so only the end
// of the whole injection reports 100. An image percentage above 100 counts as 100.
int OverallInjectionPercent(int index, int count, int imagePercent);

}  // namespace brevault
