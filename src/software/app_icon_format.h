// The image formats an application icon may have, and how a format is recognised.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace brevault {

enum class IconFormat { kPng, kJpeg, kGif, kIco, kSvg, kWebp };

inline constexpr std::array<IconFormat, 6> kIconFormats = {IconFormat::kPng, IconFormat::kJpeg,
                                                           IconFormat::kGif, IconFormat::kIco,
                                                           IconFormat::kSvg, IconFormat::kWebp};

std::string_view IconMimeType(IconFormat format);
// With the leading dot (".png").
std::string_view IconFileExtension(IconFormat format);

// From the first bytes of the image; unset when they match no format.
std::optional<IconFormat> sniffIconFormat(std::string_view bytes);
// From a Content-Type header (parameters ignored); unset for other or unparsable types.
std::optional<IconFormat> iconFormatFromContentType(std::string_view header);

}  // namespace brevault
