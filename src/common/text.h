// Text helpers: UTF-8 and UTF-16 conversion, terminal-escape stripping and small string utilities.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevault {

// UTF-16LE bytes to UTF-8. Unpaired surrogates become U+FFFD; an odd last byte is dropped. A
// byte-order mark is kept (callers strip it where the format allows one).
std::string DecodeUtf16Le(std::string_view bytes);

// The code points of well-formed UTF-8; unset for a stray continuation byte, a truncated or
// overlong sequence, an encoded surrogate or a value beyond U+10FFFF.
std::optional<std::u32string> DecodeUtf8(std::string_view text);

// UTF-8 to UTF-16LE bytes without a byte-order mark; code points beyond U+FFFF become surrogate
// pairs. Each byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string EncodeUtf16Le(std::string_view utf8);

// Removes every match of
//   \x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)
// (ESC-[ control sequences and ESC-] operating-system commands ended by BEL or ESC-\) from text
// another process printed. Text without ESC is returned unchanged; an ESC that does not start a
// complete sequence stays. Linear time.
std::string StripTerminalEscapes(std::string_view text);

// Without leading and trailing white space: ASCII white space and the Unicode space characters
// (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view TrimSpace(std::string_view text);
// The non-empty runs between white space (same set as TrimSpace).
std::vector<std::string_view> SplitFields(std::string_view text);
// "Key : Value" as {"Key", "Value"}, both trimmed; the first colon splits (values such as times
// hold more). Unset without a colon.
std::optional<std::pair<std::string_view, std::string_view>> SplitKeyValue(std::string_view line);

// Letter case is folded for ASCII letters only; other bytes compare as they are.
std::string ToLowerAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);

// Lines ended by "\n" (a "\r" before it is dropped); a last line without "\n" counts too, and a
// final "\n" does not start an empty line. Empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace brevault
