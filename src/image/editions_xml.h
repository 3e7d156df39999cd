// Reading the XML that `wimlib-imagex info <wim> --xml` prints (UTF-16LE, with or without a
// byte-order mark) and turning it into the edition list and the image summary.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "image/editions.h"
#include "image/iso_info.h"

namespace brevault {

// One IMAGE element; every value as text, empty when absent.
struct WimXmlImage {
  std::string index;  // the INDEX attribute
  std::string name;
  std::string displayName;
  std::string arch;  // WINDOWS/ARCH
  std::string productName;
  std::string major, minor, build, spBuild;  // WINDOWS/VERSION parts
};

// UTF-16LE bytes to UTF-8: a leading FF FE is dropped, an odd last byte ignored, an unpaired
// surrogate becomes U+FFFD.
std::string DecodeWimXmlOutput(std::string_view bytes);

// The IMAGE children of the WIM root, in document order.
Result<std::vector<WimXmlImage>> ParseWimXml(std::string_view utf8);

// The image's DISPLAYNAME, or its NAME when the display name is empty.
std::string DisplayNameOf(const WimXmlImage& image);

// "x86", "arm", "ia64", "x64", "arm64" for the known codes; any other code unchanged.
std::string ArchitectureName(std::string_view code);

// The summary from the first image; "Unknown" for whatever it does not tell.
IsoInfo SummarizeImage(const WimXmlImage& image);

// Entries whose INDEX reads as a decimal integer greater than 0, in document order.
std::vector<WimImageInfo> ListEditions(const std::vector<WimXmlImage>& images);

// Images of `wim` as `wimlib-imagex info <wim> --xml` describes them. Errors: "failed to read
// WIM info: %w", "failed to parse WIM XML: %w".
Result<std::vector<WimXmlImage>> ReadWimImages(const std::filesystem::path& wimlib,
                                               const std::filesystem::path& wim);

}  // namespace brevault
