/*
 * Tests Error and the helpers around it. Wrap puts a step's text before the cause with ": " and
 * keeps the cause, so Is finds it at any depth. Sentinels match by identity, Join combines errors
 * one per line, and Refusal marks an error without changing its text. SystemError and Quote build
 * message text, including the shortening of long input.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "common/error.h"

namespace brevault {
namespace {

// A sentinel created once at namespace scope; Is matches this object, not its message.
const Error ErrTestBusy = Error::Sentinel("test resource is busy");

TEST(CommonError, WrapChainsTextAndKeepsCauseRecognisable) {
  Error inner = Error::Wrap("failed to open record", ErrTestBusy);
  Error outer = Error::Wrap("failed to save", inner);
  EXPECT_EQ(outer.message(), "failed to save: failed to open record: test resource is busy");
  EXPECT_TRUE(outer.Is(ErrTestBusy));
  EXPECT_TRUE(outer.Is(inner));
  // Is only looks down the cause chain, so the inner error does not contain the outer one.
  EXPECT_FALSE(inner.Is(outer));
}

TEST(CommonError, WrapNeverTellsTheSameStepTwice) {
  Error copy = Error::Wrap("failed to copy install.wim", ErrTestBusy);
  Error again = Error::Wrap("failed to copy install.wim", copy);
  // When the new text equals the cause's own leading step, the step is not repeated, yet the cause
  // is still kept.
  EXPECT_EQ(again.message(), "failed to copy install.wim: test resource is busy");
  EXPECT_TRUE(again.Is(ErrTestBusy));
  EXPECT_TRUE(again.Is(copy));
  // Only a whole step counts: a longer name is another step.
  EXPECT_EQ(Error::Wrap("failed to copy", copy).message(),
            "failed to copy: failed to copy install.wim: test resource is busy");
  // Wrapping a sentinel in its own text yields just that text.
  EXPECT_EQ(Error::Wrap("test resource is busy", ErrTestBusy).message(), "test resource is busy");
}

TEST(CommonError, SentinelsAreComparedByIdentityNotText) {
  Error lookalike("test resource is busy");
  EXPECT_EQ(lookalike.message(), ErrTestBusy.message());
  EXPECT_FALSE(lookalike.Is(ErrTestBusy));
  // An error built from text alone never matches the sentinel, even after wrapping.
  EXPECT_FALSE(Error::Wrap("x", lookalike).Is(ErrTestBusy));
}

TEST(CommonError, JoinPrintsOnePerLineAndKeepsEachRecognisable) {
  Error first = Error::Wrap("failed to remove a", ErrNotExist);
  Error second = Error::Wrap("failed to remove b", ErrTestBusy);
  // Messages are joined with a newline, and Is searches every member.
  Error joined = Error::Join({first, second});
  EXPECT_EQ(joined.message(),
            "failed to remove a: no such file or directory\nfailed to remove b: test resource is "
            "busy");
  EXPECT_TRUE(joined.Is(ErrNotExist));
  EXPECT_TRUE(joined.Is(ErrTestBusy));
  // Wrapping the joined error still lets Is reach each member.
  EXPECT_TRUE(Error::Wrap("cleanup", joined).Is(ErrTestBusy));
}

TEST(CommonError, RefusalKeepsTextAndCauseAndSurvivesWrapping) {
  Error cause = Error::Wrap("drive verification failed", ErrTestBusy);
  Error refused = Error::Refusal(cause);
  // The refusal mark survives a Wrap, but the cause it was made from is not a refusal.
  EXPECT_EQ(refused.message(), cause.message());
  EXPECT_TRUE(IsRefusal(refused));
  EXPECT_TRUE(refused.Is(ErrTestBusy));
  EXPECT_TRUE(IsRefusal(Error::Wrap("flash", refused)));
  EXPECT_FALSE(IsRefusal(cause));
}

TEST(CommonError, FailHelpersBuildUnexpectedValues) {
  Status plain = Fail("failed to do x");
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message(), "failed to do x");
  // Fail with a cause behaves like Wrap, and its result converts to both Status and Result<int>.
  Result<int> wrapped = Fail("failed to do y", ErrTestBusy);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error().message(), "failed to do y: test resource is busy");
  EXPECT_TRUE(wrapped.error().Is(ErrTestBusy));
  EXPECT_TRUE(Ok().has_value());
}

TEST(CommonError, SystemErrorTexts) {
  struct Case {
    std::string_view op;
    std::string_view path;
    int errno_value;
    std::string_view text;
    bool notExist;
  };
  const Case cases[] = {
      {"open", "/x", ENOENT, "open /x: no such file or directory", true},
      {"open", "/x", EACCES, "open /x: permission denied", false},
      {"mkdir", "/a b", EEXIST, "mkdir /a b: file exists", false},
      {"getrandom", "", EINTR, "getrandom: interrupted system call", false},
  };
  for (const Case& c : cases) {
    // Messages read "op path: text" with the errno text in lower case; an empty path drops both
    // the path and its space, as in the getrandom case.
    Error error = SystemError(c.op, c.path, c.errno_value);
    EXPECT_EQ(error.message(), c.text);
    EXPECT_EQ(IsNotExist(error), c.notExist) << c.text;
    // IsNotExist holds only for ENOENT and still holds through a Wrap.
    EXPECT_EQ(IsNotExist(Error::Wrap("failed to read", error)), c.notExist) << c.text;
  }
}

TEST(CommonError, QuoteEscapesLikeGo) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain name", R"("plain name")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string_view("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  // Quoting escapes double quotes, backslashes, newline, tab and carriage return, writes other
  // control bytes and 0x7f as \x hex, and passes valid UTF-8 through unchanged.
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

// Messages quote what callers sent, which may be megabytes: only its first 200 bytes are shown,
// never cut inside a character, followed by the full length.
TEST(CommonError, MessagesShowOnlyTheStartOfLongInput) {
  const std::string a200(200, 'a');
  std::string newlines200;
  // Each newline byte is quoted as two characters, yet the cut still counts 200 input bytes, so
  // the shown text is 400 characters.
  for (int i = 0; i < 200; ++i) newlines200 += "\\n";
  struct Case {
    std::string in;
    std::string out;
  };
  // With 199 'a' followed by a two-byte é, a cut at 200 bytes would split the é, so only 199 bytes
  // are shown while the total still reads 201 bytes.
  const Case cases[] = {
      {a200, "\"" + a200 + "\""},
      {a200 + "b", "\"" + a200 + "\"\u2026 (201 bytes)"},
      {std::string(199, 'a') + "\xc3\xa9", "\"" + std::string(199, 'a') + "\"\u2026 (201 bytes)"},
      {std::string(1 << 20, '\n'), "\"" + newlines200 + "\"\u2026 (1048576 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.size());
    EXPECT_EQ(Quote(c.in), c.out);
  }
  // A path is shown whole up to the longest the system takes.
  const std::string p4096(4096, 'p');
  // A 4096-byte path is shown whole; one byte more and it is cut at 4096, followed by the ellipsis
  // and the total length of 4097.
  EXPECT_EQ(SystemError("open", p4096, EACCES).message(), "open " + p4096 + ": permission denied");
  EXPECT_EQ(SystemError("open", p4096 + "q", EACCES).message(),
            "open " + p4096 + "\u2026 (4097 bytes): permission denied");
}

}  // namespace
}  // namespace brevault
