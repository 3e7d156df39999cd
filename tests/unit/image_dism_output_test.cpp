/*
 * Table-driven checks for the pure helpers that read DISM and wimlib-imagex output. They combine
 * stdout and stderr, spot failure and RPC-unavailable markers, and append output to an error while
 * the wrapped cause stays matchable. They also parse the mounted-image listing, read progress
 * percentages, fold per-image progress into one overall figure, and read the image count. Each
 * case feeds text in and compares the result directly, so no process or file is involved.
 */
#include <gtest/gtest.h>

#include "image/dism_output.h"
#include "image/msu_injection.h"

namespace brevault {
namespace {

TEST(ImageDismOutput, CombinesTrimmedNonEmptyOutputsStdoutFirst) {
  struct Case {
    const char* out;
    const char* err;
    const char* combined;
  };
  // Each side is trimmed and dropped when empty, and whatever remains is joined by a newline with
  // stdout first. For example, "  out \r\n" and "\n err\n" give "out\nerr", and two empty sides
  // give an empty string.
  for (const Case& c : std::vector<Case>{{"  out \r\n", "\n err\n", "out\nerr"},
                                         {" \n", " err ", "err"},
                                         {"out", "\t\n", "out"},
                                         {"", "", ""}}) {
    EXPECT_EQ(CombineDismOutput(c.out, c.err), c.combined) << c.out << "|" << c.err;
  }
}

TEST(ImageDismOutput, FailureMarkersIgnoreLetterCase) {
  struct Case {
    const char* text;
    bool fails;
  };
  // "errors were found" passing shows that the marker is error followed by a colon, not the bare
  // word. The RPC-unavailable phrase and the 0x800706BA code count in any letter case.
  for (const Case& c : std::vector<Case>{
           {"The operation completed successfully.", false},
           {"Error: 0xc1420127", true},
           {"an ERROR: happened", true},
           {"errors were found", false},
           {"The RPC Server Is Unavailable.", true},
           {"code 0x800706BA", true},
       }) {
    EXPECT_EQ(DismOutputShowsFailure(c.text), c.fails) << c.text;
  }
}

TEST(ImageDismOutput, InventoryUnavailableLooksOnlyAtRpcMarkers) {
  // Only the RPC code or the RPC phrase makes the inventory count as unavailable; an access-denied
  // error does not.
  EXPECT_TRUE(IsDismInventoryUnavailable(Error("failed: Error: 0x800706BA")));
  EXPECT_TRUE(IsDismInventoryUnavailable(Error("The RPC server is unavailable.")));
  EXPECT_FALSE(IsDismInventoryUnavailable(Error("Error: 5\n\nAccess is denied.")));
}

TEST(ImageDismOutput, OutputSuffixKeepsTheCauseRecognisable) {
  const Error cause = Error::Sentinel("exit status 2");
  // The wrapped error keeps its chain, so Is() still finds the sentinel after the output suffix is
  // added.
  Error withOutput = WithDismOutput(Error::Wrap("failed to x", cause), "  Error: 2\n");
  EXPECT_EQ(withOutput.message(), "failed to x: exit status 2\nDISM output:\nError: 2");
  EXPECT_TRUE(withOutput.Is(cause));
  // When the output is whitespace only, no suffix is added and the message stays as it was.
  EXPECT_EQ(WithDismOutput(cause, " \n ").message(), "exit status 2");
  EXPECT_EQ(DismOutputSuffix(" a \n"), "\nDISM output:\na");
  EXPECT_EQ(DismOutputSuffix("\r\n"), "");
}

TEST(ImageDismOutput, ParsesTheMountedImageListing) {
  // The listing mixes CRLF and LF line endings and padded values. It has an Image File line before
  // any Mount Dir, and a Mount Dir block with no Image File. Only the two complete blocks are
  // returned, and a block with no Status line gets an empty status.
  const char* listing =
      "\r\nDeployment Image Servicing and Management tool\r\n"
      "Image File : C:\\before-any-mount.wim\r\n"
      "Mounted images:\r\n\r\n"
      "Mount Dir : C:\\mount one \r\n"
      "Image File : C:\\iso\\sources\\install.wim\r\n"
      "Image Index : 1\r\n"
      "Status : Needs Remount\r\n\r\n"
      "Mount Dir : C:\\no-image-file\r\n"
      "Status : Ok\r\n\r\n"
      "   Mount Dir : D:\\two\n"
      "Image File : D:\\other.wim\n"
      "The operation completed successfully.\r\n";
  std::vector<DismMountedImage> images = ParseMountedDismImages(listing);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].mountDir, "C:\\mount one");
  EXPECT_EQ(images[0].imageFile, "C:\\iso\\sources\\install.wim");
  EXPECT_EQ(images[0].status, "Needs Remount");
  EXPECT_EQ(images[1].mountDir, "D:\\two");
  EXPECT_EQ(images[1].imageFile, "D:\\other.wim");
  EXPECT_EQ(images[1].status, "");
  EXPECT_TRUE(ParseMountedDismImages("No mounted images found.").empty());
}

TEST(ImageDismOutput, ReadsTheFirstProgressPercentage) {
  struct Case {
    const char* line;
    std::optional<int> percent;
  };
  // Takes the first number with a fraction followed by %, truncated to an int. For example, 3.9
  // gives 3, and "v1.2.3%" matches 2.3, giving 2. A whole number, or "50.%", does not count, and a
  // value too large for int gives nullopt.
  for (const Case& c : std::vector<Case>{
           {"[==========  50.0% ==========]", 50},
           {"[==========================100.0%==========================]", 100},
           {"[=                          3.9%                           ]", 3},
           {"step 2 of 4: 12.5% then 60.0%", 12},
           {"v1.2.3% and 7.25%", 2},
           {"50% done", std::nullopt},
           {"50.% done", std::nullopt},
           {"Processing 1 of 1 - Adding package", std::nullopt},
           {"99999999999999999999999.5%", std::nullopt},
       }) {
    EXPECT_EQ(ParseDismProgressPercent(c.line), c.percent) << c.line;
  }
  // Even when the value overflows, the line still counts as a progress line.
  EXPECT_TRUE(IsDismProgressLine("99999999999999999999999.5%"));
  EXPECT_FALSE(IsDismProgressLine("Image Version: 10.0.22631.2861"));
}

TEST(ImageDismOutput, OverallPercentRisesAcrossImagesAndStopsShortOf100) {
  struct Case {
    int index, count, imagePercent, overall;
  };
  // Every expected value equals ((index-1)*100 + min(imagePercent,100)) / count, rounded down and
  // capped at 99. For example, image 2 of 4 at 50 gives 150/4 = 37, and image 4 of 4 at 100 gives
  // 100, which is capped to 99.
  for (const Case& c : std::vector<Case>{
           {2, 4, 50, 37},
           {4, 4, 100, 99},
           {1, 4, 0, 0},
           {1, 4, 100, 25},
           {2, 4, 0, 25},
           {1, 1, 99, 99},
           {1, 1, 100, 99},
           {2, 3, 50, 50},
           {1, 4, 150, 25},  // a nonsense value above 100 cannot overtake the next image
       }) {
    EXPECT_EQ(OverallInjectionPercent(c.index, c.count, c.imagePercent), c.overall)
        << c.index << "/" << c.count << " at " << c.imagePercent;
  }
}

TEST(ImageDismOutput, ReadsTheImageCountOfWimlibInfo) {
  EXPECT_EQ(ParseWimImageCount("WIM Information:\n----------------\nPath:           x.wim\n"
                               "Image Count:    4\nCompression:    LZX\n"),
            4);
  // Leading spaces and CRLF are accepted, and the first numeric Image Count wins over a later one.
  EXPECT_EQ(ParseWimImageCount("  Image Count: 2\r\nImage Count: 9\n"), 2);
  // A non-numeric value is skipped in favour of a later line that has a number.
  EXPECT_EQ(ParseWimImageCount("Image Count: many\nImage Count:   3\n"), 3);
  // An empty value, or no Image Count line at all, gives nullopt.
  EXPECT_EQ(ParseWimImageCount("Image Count:\n"), std::nullopt);
  EXPECT_EQ(ParseWimImageCount("Boot Index:     1\n"), std::nullopt);
}

}  // namespace
}  // namespace brevault
