/*
 * Builds the folder path of one package version in the winget manifest repository and the
 * addresses and local folder derived from it. wingetManifestPath checks the identifier and
 * version, then joins a lower-cased first-character folder, each dot-separated identifier part and
 * the version, escaping each segment. The browse URL, the raw installer manifest URL and the
 * version folder all call it and return "" whenever it does, so one rejection rule covers all
 * three.
 */
#include "software/winget_manifest_path.h"

#include <cctype>
#include <string>
#include <vector>

#include "common/text.h"

namespace brevault {

namespace {

// Letters, digits and a fixed set of punctuation pass unescaped; every other byte, including
// space, "/", "%" and each byte of a multi-byte UTF-8 character, is escaped.
bool KeptInPathSegment(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '$':
    case '&':
    case '+':
    case ':':
    case '=':
    case '@':
      return true;
    default:
      return false;
  }
}

bool HasSlash(std::string_view text) { return text.find_first_of("/\\") != text.npos; }

// Code points 0-31 and 127-159; the latter arrive as C2 80..C2 9F in UTF-8.
bool HasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) return true;
    // Only the lead byte 0xC2 can start these two-byte sequences, so checking it and the next byte
    // is enough.
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Keeps empty parts so callers can reject them: "a..b" gives "a", "", "b"; "a." ends with ""; ""
// gives one empty part.
std::vector<std::string_view> SplitAtDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
    if (dot == text.npos) return parts;
    start = dot + 1;
  }
}

bool AcceptableVersion(std::string_view version) {
  // "." and ".." would name the current or parent folder once joined into the path.
  if (version.empty() || version == "." || version == "..") return false;
  // "unknown" is refused in any letter case.
  if (EqualsIgnoreCase(version, "unknown")) return false;
  return !HasSlash(version) && !HasControlCharacter(version);
}

}  // namespace

// Each escaped byte becomes "%" and two upper-case hex digits: space (0x20) gives 0x20 >> 4 = 2
// and 0x20 & 15 = 0, so "%20".
std::string escapeUrlPathSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char ch : segment) {
    auto c = static_cast<unsigned char>(ch);
    if (KeptInPathSegment(c)) {
      escaped += ch;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  return escaped;
}

Result<std::string> unescapeUrlPathSegment(std::string_view segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') {
      decoded += segment[i];
      continue;
    }
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // A "%" needs two more characters, so "%4" at the end fails; the error quotes at most three
    // characters from the "%".
    if (i + 2 >= segment.size() || !hex(segment[i + 1]) || !hex(segment[i + 2])) {
      return Fail("invalid URL escape " + Quote(segment.substr(i, 3)));
    }
    // Exactly two hex digits are parsed as one byte, so "a%2Fb" becomes "a/b".
    decoded += static_cast<char>(std::stoi(std::string(segment.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return decoded;
}

std::string wingetManifestPath(std::string_view packageId, std::string_view version) {
  std::string_view id = TrimSpace(packageId);
  std::vector<std::string_view> parts = SplitAtDots(id);
  // At least one dot is required, so a one-part identifier such as "Contoso" gives "".
  if (parts.size() < 2) return "";
  for (std::string_view part : parts) {
    if (part.empty() || HasSlash(part)) return "";
  }
  std::string_view trimmedVersion = TrimSpace(version);
  if (!AcceptableVersion(trimmedVersion)) return "";

  // The first folder is the identifier's first character, lower-cased: the whole character, so
  // an identifier that starts past ASCII never leaves half a UTF-8 sequence in the address.
  size_t firstLength = 1;
  // UTF-8 continuation bytes have the form 10xxxxxx; a first character of bytes C3 A9 gives
  // firstLength 2, and it is escaped as "%C3%A9".
  while (firstLength < id.size() && (static_cast<unsigned char>(id[firstLength]) & 0xC0) == 0x80) {
    ++firstLength;
  }
  // For "Contoso.App" and "1.0", "c", then "/Contoso" and "/App", then "/1.0".
  std::string path = escapeUrlPathSegment(ToLowerAscii(id.substr(0, firstLength)));
  for (std::string_view part : parts) path += "/" + escapeUrlPathSegment(part);
  return path + "/" + escapeUrlPathSegment(trimmedVersion);
}

std::string wingetManifestBrowseURL(std::string_view packageId, std::string_view version) {
  std::string path = wingetManifestPath(packageId, version);
  if (path.empty()) return "";
  return std::string(kWingetManifestBrowseBase) + path + "/";
}

std::string wingetInstallerManifestRawURL(std::string_view rawBase, std::string_view packageId,
                                          std::string_view version) {
  std::string path = wingetManifestPath(packageId, version);
  if (path.empty()) return "";
  // For "Contoso.App" and "1.0" this is rawBase followed by
  // "c/Contoso/App/1.0/Contoso.App.installer.yaml".
  return std::string(rawBase) + path + "/" + escapeUrlPathSegment(TrimSpace(packageId)) +
         ".installer.yaml";
}

std::string softwarePackageVersionFolder(std::string_view packageId, std::string_view version) {
  std::string path = wingetManifestPath(packageId, version);
  if (path.empty()) return "";
  // A non-empty path always has a "/" after its first folder, so "c/Contoso/App/1.0" becomes
  // "Contoso/App/1.0".
  return path.substr(path.find('/') + 1);
}

}  // namespace brevault
