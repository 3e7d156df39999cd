/*
 * Checks the text helpers. The UTF-16LE decoder and encoder replace malformed input with U+FFFD
 * instead of failing, while the UTF-8 decoder reports malformed input as no value. The
 * terminal-escape stripper removes only complete CSI and OSC sequences and stays linear on long
 * runs of unfinished ones. The remaining checks cover Unicode-aware trimming and field splitting,
 * line splitting that tolerates CR LF, and case helpers that fold only ASCII.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/text.h"

namespace brevault {
namespace {

// Builds a byte string from int values so zero bytes and bytes above 127 can be written without
// escape-sequence pitfalls in literals.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out += static_cast<char>(value);
  return out;
}

// A byte-order mark is kept as a character and an odd trailing byte is dropped. An unpaired
// surrogate becomes U+FFFD, and the unit after it is still decoded on its own, so a later valid
// pair survives.
TEST(CommonText, DecodeUtf16Le) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"ascii", Bytes({'H', 0, 'i', 0}), "Hi"},
      {"byte-order mark kept", Bytes({0xFF, 0xFE, 'a', 0}), "\uFEFFa"},
      {"two and three byte forms", Bytes({0xE9, 0x00, 0xAC, 0x20}), "\u00E9\u20AC"},
      {"surrogate pair", Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\U0001F600"},
      {"lone high surrogate at end", Bytes({'a', 0, 0x3D, 0xD8}), "a\uFFFD"},
      {"high surrogate before a letter", Bytes({0x3D, 0xD8, 'b', 0}), "\uFFFDb"},
      {"lone low surrogate", Bytes({0x00, 0xDE, 'c', 0}), "\uFFFDc"},
      {"two high surrogates then a low", Bytes({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}),
       "\uFFFD\U0001F600"},
      {"odd last byte dropped", Bytes({'a', 0, 'b'}), "a"},
      {"line feed", Bytes({'x', 0, '\r', 0, '\n', 0}), "x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf16Le(c.input), c.output) << c.name;
}

// Malformed UTF-8 still encodes, with replacements, while DecodeUtf8 returns no value. The round
// trip back through DecodeUtf16Le is checked only for well-formed input, since replacements cannot
// restore the original bytes.
TEST(CommonText, EncodeUtf16LeAndDecodeUtf8) {
  struct Case {
    std::string name;
    std::string utf8;
    std::string utf16;
    bool wellFormed;
  };
  const Case cases[] = {
      {"empty", "", "", true},
      {"ascii", "Hi", Bytes({'H', 0, 'i', 0}), true},
      {"two and three byte forms", "\u00E9\u20AC", Bytes({0xE9, 0x00, 0xAC, 0x20}), true},
      {"surrogate pair", "a\U0001F600", Bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE}), true},
      {"highest code point", "\U0010FFFF", Bytes({0xFF, 0xDB, 0xFF, 0xDF}), true},
      {"stray continuation byte", Bytes({'a', 0x80, 'b'}), Bytes({'a', 0, 0xFD, 0xFF, 'b', 0}),
       false},
      {"truncated sequence", Bytes({0xE2, 0x82}), Bytes({0xFD, 0xFF, 0xFD, 0xFF}), false},
      {"overlong slash", Bytes({0xC0, 0xAF}), Bytes({0xFD, 0xFF, 0xFD, 0xFF}), false},
      {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF}),
       false},
      {"beyond U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}),
       Bytes({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeUtf16Le(c.utf8), c.utf16);
    EXPECT_EQ(DecodeUtf8(c.utf8).has_value(), c.wellFormed);
    if (c.wellFormed) {
      EXPECT_EQ(DecodeUtf16Le(c.utf16), c.utf8);
    }
  }
  // DecodeUtf8 yields one char32_t per code point, so a four-byte form becomes a single element.
  EXPECT_EQ(DecodeUtf8("a\u00E9\U0001F600"), std::u32string(U"a\u00E9\U0001F600"));
}

// Only CSI (ESC [ parameters, intermediates, one final byte) and OSC ending in BEL or ESC
// backslash are removed. Anything unfinished or containing a byte outside those classes stays byte
// for byte. When an ESC interrupts a sequence, the text before it is kept and scanning restarts at
// the new ESC. For example, "\x1b[1\x1b[2mx" keeps "\x1b[1", drops "\x1b[2m" and gives "\x1b[1x".
TEST(CommonText, StripTerminalEscapes) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::string_view output;
  };
  const Case cases[] = {
      {"no escape", "plain text [0m", "plain text [0m"},
      {"colour", "\x1b[31mred\x1b[0m", "red"},
      {"parameters and private marker", "a\x1b[?25lb\x1b[1;32;40mc", "abc"},
      {"intermediate bytes", "a\x1b[1 qb", "ab"},
      {"final byte only", "\x1b[Kx", "x"},
      {"title ended by BEL",
       "\x1b]0;my title\x07"
       "after",
       "after"},
      {"link ended by ESC backslash", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"lone ESC stays",
       "a\x1b"
       "b",
       "a\x1b"
       "b"},
      {"ESC at end stays", "abc\x1b", "abc\x1b"},
      {"unfinished CSI stays", "a\x1b[12", "a\x1b[12"},
      {"CSI with byte outside the classes stays", "\x1b[1:2m", "\x1b[1:2m"},
      {"CSI interrupted by ESC keeps the first", "\x1b[1\x1b[2mx", "\x1b[1x"},
      {"unterminated OSC stays", "\x1b]title", "\x1b]title"},
      {"OSC cut by another ESC keeps the first", "\x1b]a\x1b]b\x07z", "\x1b]az"},
      {"OSC with ESC not followed by backslash stays", "\x1b]a\x1bxb", "\x1b]a\x1bxb"},
      {"other escapes stay",
       "\x1b(Bx\x1b"
       "7",
       "\x1b(Bx\x1b"
       "7"},
      {"utf-8 inside OSC removed", "\x1b]0;caf\xc3\xa9\x07ok", "ok"},
      {"utf-8 after CSI kept", "\x1b[0m\xc3\xa9", "\xc3\xa9"},
      {"back to back", "\x1b[0m\x1b[1m\x1b]0;t\x07", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripTerminalEscapes(c.input), c.output) << c.name;
}

TEST(CommonText, StripTerminalEscapesStaysLinearOnHostileInput) {
  // Many unterminated openers: a backtracking matcher would rescan the tail for each of them.
  std::string hostile;
  // 200000 OSC openers with no terminator must come back unchanged.
  for (int i = 0; i < 200000; ++i) hostile += "\x1b]x";
  EXPECT_EQ(StripTerminalEscapes(hostile), hostile);
  std::string csi;
  // The same for CSI sequences that never reach a final byte.
  for (int i = 0; i < 200000; ++i) csi += "\x1b[1;2";
  EXPECT_EQ(StripTerminalEscapes(csi), csi);
}

// ASCII whitespace and Unicode space characters encoded in UTF-8 are trimmed from both ends. The
// no-break space, ideographic space, em space, line separator and next line are covered here.
// Bytes inside the text are untouched.
TEST(CommonText, TrimSpace) {
  struct Case {
    std::string_view input;
    std::string_view output;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  hello world \n", "hello world"},
      {"\u00A0name\u3000", "name"},
      {"\u2003 x \u2028\u0085", "x"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"x\xa0", "x\xa0"},  // a stray byte is not the no-break space
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.input), c.output) << c.input;
}

// The results are views into the input. Whitespace-only input yields no fields, and Unicode spaces
// separate fields just like ASCII ones.
TEST(CommonText, SplitFields) {
  using Fields = std::vector<std::string_view>;
  EXPECT_EQ(SplitFields(""), Fields{});
  EXPECT_EQ(SplitFields(" \t "), Fields{});
  EXPECT_EQ(SplitFields("  hello   world  "), (Fields{"hello", "world"}));
  EXPECT_EQ(SplitFields("a\u00A0b\nc"), (Fields{"a", "b", "c"}));
}

// One terminator at the end adds no empty line, but "\n" alone is one empty line. A CR before LF,
// or a bare CR at the end, is removed from the line.
TEST(CommonText, SplitLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(SplitLines(""), Lines{});
  EXPECT_EQ(SplitLines("one"), Lines{"one"});
  EXPECT_EQ(SplitLines("one\n"), Lines{"one"});
  EXPECT_EQ(SplitLines("one\r\ntwo\r\n"), (Lines{"one", "two"}));
  EXPECT_EQ(SplitLines("a\n\nb\r"), (Lines{"a", "", "b"}));
  EXPECT_EQ(SplitLines("\n"), Lines{""});
}

// Only ASCII letters fold, so the two accented forms compare unequal. An empty suffix always
// matches, and a suffix longer than the text never does.
TEST(CommonText, AsciiCaseHelpers) {
  EXPECT_EQ(ToLowerAscii("Setup.EXE \xc3\x89"), "setup.exe \xc3\x89");
  EXPECT_TRUE(EqualsIgnoreCase("TaskSequence", "tasksequence"));
  EXPECT_FALSE(EqualsIgnoreCase("task", "tasks"));
  EXPECT_FALSE(EqualsIgnoreCase("\xc3\x89", "\xc3\xa9"));
  EXPECT_TRUE(EndsWithIgnoreCase("Windows.ISO", ".iso"));
  EXPECT_TRUE(EndsWithIgnoreCase("x", ""));
  EXPECT_FALSE(EndsWithIgnoreCase("iso", ".iso"));
}

}  // namespace
}  // namespace brevault
