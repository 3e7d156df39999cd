/*
 * Turns the UTF-16LE text printed by wimlib-imagex info --xml into WimXmlImage records, then
 * derives the edition list and the summary from them, with its "Unknown" defaults.
 * DecodeWimXmlOutput runs first and ParseWimXml reads the IMAGE elements. ListEditions or
 * SummarizeImage then consume the result, both falling back from DISPLAYNAME to NAME through
 * DisplayNameOf.
 */
#include "image/editions_xml.h"

#include <charconv>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/text.h"

namespace brevault {

namespace {

constexpr std::string_view kUnknown = "Unknown";

// pugixml yields an empty string for a missing node or text, which is how absent values become
// empty fields.
std::string TextOf(const pugi::xml_node& node) { return node.text().get(); }

WimXmlImage ReadImage(const pugi::xml_node& image) {
  pugi::xml_node windows = image.child("WINDOWS");
  pugi::xml_node version = windows.child("VERSION");
  // The field order follows the WimXmlImage declaration; a missing WINDOWS element leaves arch,
  // product name and all version parts empty.
  return {image.attribute("INDEX").value(),     TextOf(image.child("NAME")),
          TextOf(image.child("DISPLAYNAME")),   TextOf(windows.child("ARCH")),
          TextOf(windows.child("PRODUCTNAME")), TextOf(version.child("MAJOR")),
          TextOf(version.child("MINOR")),       TextOf(version.child("BUILD")),
          TextOf(version.child("SPBUILD"))};
}

// "Windows 11 Pro" -> "Windows 11"; any text not starting with the word Windows stays whole.
std::string OperatingSystemOf(const std::string& displayName) {
  std::vector<std::string_view> words = SplitFields(displayName);
  if (words.size() >= 2 && EqualsIgnoreCase(words[0], "Windows")) {
    return fmt::format("{} {}", words[0], words[1]);
  }
  return displayName;
}

// Accepts only the whole text as a decimal number above 0: "12" gives 12, while "", "0", "-1",
// "+3", "3 " and values overflowing int64_t are rejected.
bool ReadPositiveIndex(std::string_view text, int64_t& index) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, index);
  return error == std::errc() && stop == end && index > 0;
}

}  // namespace

std::string DecodeWimXmlOutput(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') bytes.remove_prefix(2);
  return DecodeUtf16Le(bytes);
}

Result<std::vector<WimXmlImage>> ParseWimXml(std::string_view utf8) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed =
      document.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    return Fail(fmt::format("{} at offset {}", parsed.description(), parsed.offset));
  }
  std::vector<WimXmlImage> images;
  for (pugi::xml_node image : document.child("WIM").children("IMAGE")) {
    images.push_back(ReadImage(image));
  }
  return images;
}

std::string DisplayNameOf(const WimXmlImage& image) {
  return image.displayName.empty() ? image.name : image.displayName;
}

std::string ArchitectureName(std::string_view code) {
  if (code == "0") return "x86";
  if (code == "5") return "arm";
  if (code == "6") return "ia64";
  if (code == "9") return "x64";
  if (code == "12") return "arm64";
  return std::string(code);
}

IsoInfo SummarizeImage(const WimXmlImage& image) {
  IsoInfo info{std::string(kUnknown), std::string(kUnknown), std::string(kUnknown),
               std::string(kUnknown)};
  if (std::string name = DisplayNameOf(image); !name.empty()) info.os = OperatingSystemOf(name);
  if (!image.arch.empty()) info.architecture = ArchitectureName(image.arch);
  if (!image.build.empty()) info.build = image.build;
  if (!image.major.empty()) {
    // Major 10, minor 0, build 22631 and service-pack build 2861 give "10.0.22631.2861"; without a
    // service-pack build the last part is left off.
    info.version = fmt::format("{}.{}.{}", image.major, image.minor, image.build);
    if (!image.spBuild.empty()) info.version += "." + image.spBuild;
  }
  return info;
}

std::vector<WimImageInfo> ListEditions(const std::vector<WimXmlImage>& images) {
  std::vector<WimImageInfo> editions;
  for (const WimXmlImage& image : images) {
    int64_t index = 0;
    // An image whose INDEX is unusable is dropped rather than failing the whole list.
    if (!ReadPositiveIndex(image.index, index)) continue;
    editions.push_back({index, image.name, DisplayNameOf(image)});
  }
  return editions;
}

}  // namespace brevault
