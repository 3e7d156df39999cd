/*
 * Reads the English output of dism's /Get-WimInfo and builds the argument lists for dism.
 * ParseWimInfo handles the listing of every image in a WIM, and ParseWimImageDetail the details of
 * one image. Both parsers read only "Key : Value" lines through SplitKeyValue, plus the indented
 * language lines that follow "Languages". Every argument list starts with /English so the keys
 * dism prints are the English ones the parsers compare against.
 */
#include "dism_info.h"

#include <charconv>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "common/text.h"
#include "platform/utf8_path.h"

namespace brevault::deployer {

namespace {

constexpr std::string_view kDefaultMark = "(Default)";

std::optional<int> ParseIndex(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Accepts only a whole positive number that fills the field: "0", "-2", "3a" and values beyond
  // int all fail.
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// "15,166,087,761 bytes": digits grouped by ',', '.' or ' ' as the locale prints them.
std::optional<uint64_t> ParseByteCount(std::string_view text) {
  constexpr std::string_view kSuffix = " bytes";
  if (!text.ends_with(kSuffix)) return std::nullopt;
  text.remove_suffix(kSuffix.size());
  uint64_t value = 0;
  bool sawDigit = false;
  for (char c : text) {
    // Group separators are skipped wherever they stand, so "15,166,087,761" reads as 15166087761.
    if (c == ',' || c == '.' || c == ' ') continue;
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Rejects the digit when value * 10 + digit would exceed the largest uint64_t.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
    sawDigit = true;
  }
  // Rejects a value that is only " bytes" or only separators.
  if (!sawDigit) return std::nullopt;
  return value;
}

// "en-US (Default)" as "en-US"; whether the mark was there.
std::pair<std::string, bool> ReadLanguage(std::string_view line) {
  // The mark counts only at the end of the line; the space before it is trimmed afterward, so
  // "en-US (Default)" yields {"en-US", true}.
  bool isDefault = line.ends_with(kDefaultMark);
  if (isDefault) line.remove_suffix(kDefaultMark.size());
  return {std::string(TrimSpace(line)), isDefault};
}

}  // namespace

Result<std::vector<WimImage>> ParseWimInfo(std::string_view out) {
  std::vector<WimImage> images;
  // Tracks whether the image pushed last has had its "Size" line yet. It is checked when the next
  // "Index" appears and once more after the loop, so every image must carry a size.
  bool sizeSeen = false;
  for (const std::string& rawLine : SplitLines(out)) {
    auto entry = SplitKeyValue(TrimSpace(rawLine));
    if (!entry) continue;
    auto [key, value] = *entry;
    if (key == "Index") {
      std::optional<int> index = ParseIndex(value);
      if (!index) return Fail("unreadable image list from dism: index " + Quote(value));
      // For example, "Index : 1", "Name : A", "Index : 2" fails with "image 1 has no size".
      if (!images.empty() && !sizeSeen) {
        return Fail(fmt::format("unreadable image list from dism: image {} has no size",
                                images.back().index));
      }
      images.push_back(WimImage{*index, "", 0});
      sizeSeen = false;
    } else if (images.empty()) {
      continue;  // the banner and "Details for image : ..."
    } else if (key == "Name") {
      images.back().name = std::string(value);
    } else if (key == "Size") {
      std::optional<uint64_t> size = ParseByteCount(value);
      if (!size) return Fail("unreadable image list from dism: size " + Quote(value));
      images.back().sizeBytes = *size;
      sizeSeen = true;
    }
  }
  if (images.empty()) return Fail("dism listed no image");
  if (!sizeSeen) {
    return Fail(
        fmt::format("unreadable image list from dism: image {} has no size", images.back().index));
  }
  return images;
}

Result<WimImageDetail> ParseWimImageDetail(std::string_view out) {
  WimImageDetail detail{"", "", "", 0};
  std::optional<uint64_t> size;
  std::vector<std::pair<std::string, bool>> languages;
  // Set by the "Languages" key. After that, each non-empty line that is not a key-value pair is
  // read as a language, until an empty line or a key-value line ends the list.
  bool inLanguages = false;
  for (const std::string& rawLine : SplitLines(out)) {
    std::string_view line = TrimSpace(rawLine);
    auto entry = SplitKeyValue(line);
    if (inLanguages && !line.empty() && !entry) {
      languages.push_back(ReadLanguage(line));
      continue;
    }
    // Any line that reaches here ends the language list; a "Languages" key sets the flag again
    // just below.
    inLanguages = false;
    if (!entry) continue;
    auto [key, value] = *entry;
    if (key == "Name") {
      detail.name = std::string(value);
    } else if (key == "Architecture") {
      detail.architecture = std::string(value);
    } else if (key == "Size") {
      size = ParseByteCount(value);
      if (!size) return Fail("unreadable image details from dism: size " + Quote(value));
    } else if (key == "Languages") {
      inLanguages = true;
    }
  }
  if (detail.name.empty()) return Fail("dism printed no image details");
  if (detail.architecture.empty())
    return Fail("unreadable image details from dism: no architecture");
  if (!size) return Fail("unreadable image details from dism: no size");
  detail.sizeBytes = *size;
  // If more than one language is marked "(Default)", the last marked one wins.
  for (const auto& [language, isDefault] : languages) {
    if (isDefault) detail.defaultLanguage = language;
  }
  // With no language marked, the first one listed becomes the default; with no languages at all,
  // the default stays empty.
  if (detail.defaultLanguage.empty() && !languages.empty()) {
    detail.defaultLanguage = languages.front().first;
  }
  return detail;
}

std::vector<std::string> GetWimInfoArgs(const std::filesystem::path& wim,
                                        std::optional<int> index) {
  std::vector<std::string> args = {"/English", "/Get-WimInfo",
                                   "/WimFile:" + platform::PathToUtf8(wim)};
  // Without an index, dism lists every image, which ParseWimInfo reads; with an index, it prints
  // that one image's details, which ParseWimImageDetail reads.
  if (index) args.push_back(fmt::format("/Index:{}", *index));
  return args;
}

std::vector<std::string> ApplyImageArgs(const std::filesystem::path& wim, int index,
                                        const std::filesystem::path& applyDir) {
  return {"/English", "/Apply-Image", "/ImageFile:" + platform::PathToUtf8(wim),
          fmt::format("/Index:{}", index), "/ApplyDir:" + platform::PathToUtf8(applyDir)};
}

std::vector<std::string> AddDriverArgs(const std::filesystem::path& imageRoot,
                                       const std::filesystem::path& driverFolder) {
  // /Recurse makes dism also search the driver folder's subfolders for drivers.
  return {"/English", "/Image:" + platform::PathToUtf8(imageRoot), "/Add-Driver",
          "/Driver:" + platform::PathToUtf8(driverFolder), "/Recurse"};
}

}  // namespace brevault::deployer
