/*
 * Maps each IconFormat to its MIME type and file extension, and recognises a format in two ways:
 * from the image's leading bytes, or from a Content-Type header. The header parser accepts only a
 * well-formed type/subtype made of token characters, then compares it case-insensitively with a
 * fixed set of image types. The download path tries the bytes first and uses the header only when
 * they match nothing.
 */
#include "software/app_icon_format.h"

#include <string>

#include "common/text.h"

namespace brevault {

std::string_view IconMimeType(IconFormat format) {
  switch (format) {
    case IconFormat::kPng:
      return "image/png";
    case IconFormat::kJpeg:
      return "image/jpeg";
    case IconFormat::kGif:
      return "image/gif";
    case IconFormat::kIco:
      return "image/x-icon";
    case IconFormat::kSvg:
      return "image/svg+xml";
    case IconFormat::kWebp:
      return "image/webp";
  }
  // Reached only for a value outside the enumerators, which then gets an empty view.
  return {};
}

std::string_view IconFileExtension(IconFormat format) {
  switch (format) {
    case IconFormat::kPng:
      return ".png";
    case IconFormat::kJpeg:
      return ".jpg";
    case IconFormat::kGif:
      return ".gif";
    case IconFormat::kIco:
      return ".ico";
    case IconFormat::kSvg:
      return ".svg";
    case IconFormat::kWebp:
      return ".webp";
  }
  return {};
}

std::optional<IconFormat> sniffIconFormat(std::string_view bytes) {
  using namespace std::string_view_literals;
  // The checks run in order and the first matching prefix decides.
  if (bytes.starts_with("\x89PNG\r\n\x1a\n"sv)) return IconFormat::kPng;
  if (bytes.starts_with("\xff\xd8\xff"sv)) return IconFormat::kJpeg;
  if (bytes.starts_with("GIF87a"sv) || bytes.starts_with("GIF89a"sv)) return IconFormat::kGif;
  if (bytes.starts_with("\x00\x00\x01\x00"sv)) return IconFormat::kIco;
  // WebP needs at least 12 bytes: "RIFF" at offset 0 and "WEBP" at offset 8; the four bytes
  // between are not checked.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return IconFormat::kWebp;
  }
  // SVG is text, so it is checked last: leading whitespace is trimmed, and "<svg" may appear
  // anywhere in the next 512 bytes, leaving room for a declaration or comment before it. The match
  // is case-sensitive.
  if (TrimSpace(bytes).substr(0, 512).find("<svg") != std::string_view::npos) {
    return IconFormat::kSvg;
  }
  return std::nullopt;
}

namespace {

// RFC 7230 token characters.
bool IsTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  // An empty side fails, so "image/" and "/png" are rejected.
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<IconFormat> iconFormatFromContentType(std::string_view header) {
  // Parameters after the first ';' are dropped and the rest is trimmed: " Image/PNG; charset=x"
  // becomes "Image/PNG". A space inside the type, as in "image / png", then fails the token check.
  std::string_view mediaType = TrimSpace(header.substr(0, header.find(';')));
  size_t slash = mediaType.find('/');
  if (slash == std::string_view::npos || !IsToken(mediaType.substr(0, slash)) ||
      !IsToken(mediaType.substr(slash + 1))) {
    return std::nullopt;
  }
  // Lowercasing happens only after validation, which makes "Image/PNG" match "image/png".
  std::string type = ToLowerAscii(mediaType);
  if (type == "image/gif") return IconFormat::kGif;
  if (type == "image/png") return IconFormat::kPng;
  if (type == "image/jpeg") return IconFormat::kJpeg;
  if (type == "image/webp") return IconFormat::kWebp;
  // ICO is accepted under either of its two media type names.
  if (type == "image/x-icon" || type == "image/vnd.microsoft.icon") return IconFormat::kIco;
  if (type == "image/svg+xml") return IconFormat::kSvg;
  return std::nullopt;
}

}  // namespace brevault
