/*
 * Converts between UTF-8, UTF-16LE and code points, strips terminal escape sequences and splits,
 * trims or compares text. Utf8SequenceAt is the shared strict decoder: DecodeUtf8 gives up at its
 * first refusal, while EncodeUtf16Le substitutes U+FFFD for one byte and moves on. TrimSpace and
 * SplitFields share one table of multi-byte spaces matched as byte strings. Case folding touches
 * ASCII letters only.
 */
#include "common/text.h"

#include <array>

namespace brevault {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// The branch picks 1 to 4 bytes by magnitude; callers pass at most U+10FFFF. For example U+00E9
// gives 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

bool InRange(char c, char low, char high) { return c >= low && c <= high; }
bool IsCsiParameter(char c) { return InRange(c, '0', '9') || c == ';' || c == '?'; }
bool IsCsiIntermediate(char c) { return InRange(c, ' ', '/'); }
bool IsCsiFinal(char c) { return InRange(c, '@', '~'); }

// Length of the escape sequence starting at `start` (an ESC), or 0 when none starts there. The
// character classes are disjoint, so a greedy scan without backtracking matches as the pattern
// does.
size_t EscapeSequenceLength(std::string_view text, size_t start) {
  // i is the byte after the ESC; an ESC at the very end starts nothing.
  size_t i = start + 1;
  if (i >= text.size()) return 0;
  if (text[i] == '[') {
    ++i;
    while (i < text.size() && IsCsiParameter(text[i])) ++i;
    while (i < text.size() && IsCsiIntermediate(text[i])) ++i;
    // A control sequence that runs out or meets a byte outside the final range gives 0, so the ESC
    // stays; ESC [ 3 1 m has length 5.
    if (i < text.size() && IsCsiFinal(text[i])) return i + 1 - start;
    return 0;
  }
  if (text[i] == ']') {
    ++i;
    while (i < text.size() && text[i] != kBel && text[i] != kEsc) ++i;
    if (i < text.size() && text[i] == kBel) return i + 1 - start;
    // The scan stopped at the first ESC; if a backslash does not follow it, the whole command is
    // unmatched.
    if (i + 1 < text.size() && text[i] == kEsc && text[i + 1] == '\\') return i + 2 - start;
    return 0;
  }
  return 0;
}

// UTF-8 encodings of the white space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Byte length of the white space character at the start of `text`, or 0.
size_t LeadingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.front())) return 1;
  // ASCII is checked first as one byte; the table entries are whole UTF-8 encodings matched as
  // byte strings.
  for (std::string_view space : kUnicodeSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Byte length of the white space character at the end of `text`, or 0.
size_t TrailingSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  if (IsAsciiSpace(text.back())) return 1;
  for (std::string_view space : kUnicodeSpaces) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// Length of the well-formed UTF-8 sequence at `pos` with its code point, or 0 when none starts
// there.
size_t Utf8SequenceAt(std::string_view text, size_t pos, char32_t& code) {
  auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // The lead byte's top bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four;
  // continuation bytes and 0xF8 and above give 0.
  size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return 0;
  // 0x7F >> length keeps the lead's payload bits: five for two bytes, four for three, three for
  // four.
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by length, kSmallest refuses overlong forms (C0 80 decodes to 0, below 0x80);
  // surrogates and values past U+10FFFF are refused too.
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
    return 0;
  }
  code = value;
  return length;
}

void AppendUtf16Le(std::string& out, char16_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

char LowerAscii(char c) { return InRange(c, 'A', 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string DecodeUtf16Le(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // count rounds down, so an odd trailing byte is never read.
  size_t count = bytes.size() / 2;
  auto unitAt = [&](size_t index) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * index]) |
                                 (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
  };
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = unitAt(i);
    if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(unitAt(i + 1))) {
      char32_t low = unitAt(i + 1);
      // A pair gives 0x10000 plus ten bits from each half: D83D DE00 gives U+1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t code = 0;
    size_t length = Utf8SequenceAt(text, pos, code);
    if (length == 0) return std::nullopt;
    out += code;
    pos += length;
  }
  return out;
}

std::string EncodeUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t code = 0;
    size_t length = Utf8SequenceAt(utf8, pos, code);
    // Each refused byte becomes one U+FFFD and the scan resumes at the next byte, so a lone E2 82
    // at the end gives two replacements.
    if (length == 0) {
      code = 0xFFFD;
      length = 1;
    }
    pos += length;
    if (code < 0x10000) {
      AppendUtf16Le(out, static_cast<char16_t>(code));
    } else {
      // Beyond U+FFFF the offset's high and low ten bits form the surrogate pair, the inverse of
      // the pairing in DecodeUtf16Le.
      char32_t offset = code - 0x10000;
      AppendUtf16Le(out, static_cast<char16_t>(0xD800 + (offset >> 10)));
      AppendUtf16Le(out, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  return out;
}

std::string StripTerminalEscapes(std::string_view text) {
  size_t next = text.find(kEsc);
  if (next == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;  // text before this index is already in `out` or dropped
  while (next != std::string_view::npos) {
    size_t length = EscapeSequenceLength(text, next);
    // An ESC that starts nothing is left for the next copy; the search goes on after it without
    // moving copied.
    if (length == 0) {
      next = text.find(kEsc, next + 1);
      continue;
    }
    // The text between the previous removed sequence and this one is kept, then the sequence
    // itself is skipped.
    out.append(text.substr(copied, next - copied));
    copied = next + length;
    next = text.find(kEsc, copied);
  }
  out.append(text.substr(copied));
  return out;
}

// Each pass removes one whole character, ASCII or multi-byte, until neither end starts or ends
// with white space.
std::string_view TrimSpace(std::string_view text) {
  while (size_t length = LeadingSpaceLength(text)) text.remove_prefix(length);
  while (size_t length = TrailingSpaceLength(text)) text.remove_suffix(length);
  return text;
}

std::optional<std::pair<std::string_view, std::string_view>> SplitKeyValue(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{TrimSpace(line.substr(0, colon)), TrimSpace(line.substr(colon + 1))};
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    // substr(i) lets multi-byte spaces match at any offset; runs of spaces give no empty fields
    // because start moves past each.
    size_t space = LeadingSpaceLength(text.substr(i));
    if (space == 0) {
      ++i;
      continue;
    }
    if (i > start) fields.push_back(text.substr(start, i - start));
    i += space;
    start = i;
  }
  if (i > start) fields.push_back(text.substr(start, i - start));
  return fields;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    // Without a newline end is npos and substr takes the rest, so "a\r\nb" gives "a" and "b".
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    // After a final "\n" this leaves empty text, which ends the loop without an empty line.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace brevault
