/*
 * Pure text helpers over DISM output. They join its two streams, attach that text to errors, spot
 * failure markers regardless of case, parse the mounted-image inventory line by line, and scale
 * per-image progress into an overall percentage.
 */
#include "image/dism_output.h"

#include <algorithm>

#include "common/text.h"

namespace brevault {

namespace {

// Callers pass lower-cased text and the markers are lower case, so a plain substring search is
// enough.
bool ContainsAny(std::string_view lowered, std::initializer_list<std::string_view> markers) {
  for (std::string_view marker : markers) {
    if (lowered.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// What follows `prefix` in a trimmed line, trimmed; nullopt when the line does not start with it.
std::optional<std::string> ValueAfter(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return std::string(TrimSpace(line.substr(prefix.size())));
}

}  // namespace

std::string CombineDismOutput(std::string_view out, std::string_view err) {
  std::string_view first = TrimSpace(out);
  std::string_view second = TrimSpace(err);
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  std::string combined(first);
  combined += '\n';
  combined += second;
  return combined;
}

std::string DismOutputSuffix(std::string_view combined) {
  std::string_view trimmed = TrimSpace(combined);
  if (trimmed.empty()) return "";
  return "\nDISM output:\n" + std::string(trimmed);
}

Error WithDismOutput(const Error& base, std::string_view combined) {
  std::string_view trimmed = TrimSpace(combined);
  // A blank output leaves the error as it was instead of adding an empty suffix.
  if (trimmed.empty()) return base;
  // The suffix starts on a new line, which is exactly how joined errors print.
  return Error::Join({base, Error("DISM output:\n" + std::string(trimmed))});
}

bool DismOutputShowsFailure(std::string_view text) {
  // The whole text is searched, so "error:" anywhere in either stream marks the run as failed.
  return ContainsAny(ToLowerAscii(text), {"rpc server is unavailable", "error:", "0x800706ba"});
}

bool IsDismInventoryUnavailable(const Error& error) {
  return ContainsAny(ToLowerAscii(error.message()), {"rpc server is unavailable", "0x800706ba"});
}

std::vector<DismMountedImage> ParseMountedDismImages(std::string_view out) {
  std::vector<DismMountedImage> images;
  DismMountedImage current;
  bool open = false;  // lines before the first "Mount Dir : " belong to no entry
  // Keeps the entry being built only if a Mount Dir line opened it and it has both a mount folder
  // and an image file, then starts a new one. It runs at each new Mount Dir and once more after
  // the last line.
  auto close = [&] {
    if (open && !current.mountDir.empty() && !current.imageFile.empty()) {
      images.push_back(current);
    }
    current = {};
  };
  for (const std::string& rawLine : SplitLines(out)) {
    std::string_view line = TrimSpace(rawLine);
    if (auto mountDir = ValueAfter(line, "Mount Dir : ")) {
      close();
      current.mountDir = *mountDir;
      open = true;
    } else if (!open) {
      continue;
    } else if (auto imageFile = ValueAfter(line, "Image File : ")) {
      current.imageFile = *imageFile;
    } else if (auto status = ValueAfter(line, "Status : ")) {
      current.status = *status;
    }
  }
  close();
  return images;
}

int OverallInjectionPercent(int index, int count, int imagePercent) {
  if (count <= 0) return 0;
  double percent = std::min(imagePercent, 100);
  // Only the upper bound is clamped. For example, image 2 of 3 at 50 gives (100 + 50) / 3 = 50,
  // and image 3 of 3 at 100 gives 100, which is reported as 99.
  int overall = static_cast<int>(((index - 1) * 100.0 + percent) / count);
  return overall >= 100 ? 99 : overall;
}

}  // namespace brevault
