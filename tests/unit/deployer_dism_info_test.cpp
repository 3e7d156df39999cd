/*
 * Tests reading DISM output: the image list from /Get-WimInfo, one image's details when an index
 * is given, and the argument lists built for dism.exe. The parsers run on fixtures in LF and CR LF
 * form and on inline snippets. Sizes must end in " bytes" and may group digits with commas, dots
 * or spaces. Each error starts with a fixed prefix and names the field or image that failed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deployer/dism_info.h"
#include "unit/deployer_fixtures.h"

namespace brevault::deployer {
namespace {

TEST(DeployerDismWimInfo, ListsEveryImageWithNameAndSize) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string text = ReadFixture("wim_info.txt");
    Result<std::vector<WimImage>> images = ParseWimInfo(crlf ? WithCrLf(text) : text);
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), 3u);
    EXPECT_EQ((*images)[0].index, 1);
    EXPECT_EQ((*images)[0].name, "Windows 11 Home");
    // Sizes are exact byte counts taken from the Size line, not rounded.
    EXPECT_EQ((*images)[0].sizeBytes, 15166087761u);
    EXPECT_EQ((*images)[2].index, 3);
    EXPECT_EQ((*images)[2].name, "Windows 11 Pro");
    EXPECT_EQ((*images)[2].sizeBytes, 15409919342u);
  }
}

TEST(DeployerDismWimInfo, SizeGroupingOfOtherLocales) {
  // Grouping separators of other locales are stripped, so all four spellings give the same value.
  for (const char* size : {"15,166,087,761", "15.166.087.761", "15 166 087 761", "15166087761"}) {
    SCOPED_TRACE(size);
    Result<std::vector<WimImage>> images =
        ParseWimInfo(std::string("Index : 1\nName : Windows 11 Home\nSize : ") + size + " bytes\n");
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), 1u);
    EXPECT_EQ((*images)[0].sizeBytes, 15166087761u);
  }
}

TEST(DeployerDismWimInfo, RefusesListsItCannotRead) {
  struct Case {
    std::string out;
    std::string error;
  };
  // Output without any Index block means no image; non-numeric indexes, units other than bytes and
  // values above 2^64 − 1 are refused, and an image without a Size line is named, whether it is
  // the first or the last.
  for (const Case& c : std::vector<Case>{
           {"Deployment Image Servicing and Management tool\nVersion: 10.0.22621.2792\n\n"
            "Details for image : D:\\BV\\install.wim\n\nThe operation completed successfully.\n",
            "dism listed no image"},
           {"Error: 2\n\nThe system cannot find the file specified.\n", "dism listed no image"},
           {"Index : one\nName : A\nSize : 1 bytes\n",
            "unreadable image list from dism: index \"one\""},
           {"Index : 1\nName : A\nSize : 15 GB\n",
            "unreadable image list from dism: size \"15 GB\""},
           {"Index : 1\nName : A\nSize : 18446744073709551616 bytes\n",
            "unreadable image list from dism: size \"18446744073709551616 bytes\""},
           {"Index : 1\nName : A\n\nIndex : 2\nName : B\nSize : 1 bytes\n",
            "unreadable image list from dism: image 1 has no size"},
           {"Index : 1\nName : A\nSize : 1 bytes\n\nIndex : 2\nName : B\n",
            "unreadable image list from dism: image 2 has no size"},
       }) {
    SCOPED_TRACE(c.out);
    Result<std::vector<WimImage>> images = ParseWimInfo(c.out);
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error().message(), c.error);
  }
}

TEST(DeployerDismImageDetail, ReadsArchitectureAndDefaultLanguage) {
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string text = ReadFixture("wim_image_detail.txt");
    Result<WimImageDetail> detail = ParseWimImageDetail(crlf ? WithCrLf(text) : text);
    ASSERT_TRUE(detail) << detail.error().message();
    EXPECT_EQ(detail->name, "Windows 11 Pro");
    EXPECT_EQ(detail->architecture, "x64");
    // de-DE comes first; the marked one wins.
    EXPECT_EQ(detail->defaultLanguage, "en-US");
    EXPECT_EQ(detail->sizeBytes, 15409919342u);
  }
}

// Without a "(Default)" mark the first listed language is taken; a missing Languages section
// leaves the language empty, while architecture and size are required.
TEST(DeployerDismImageDetail, LanguageWithoutMarkAndMissingEntries) {
  Result<WimImageDetail> unmarked = ParseWimImageDetail(
      "Index : 1\nName : Windows 10 Pro\nSize : 1,000 bytes\nArchitecture : ARM64\n"
      "Languages :\n        fr-FR\n        en-GB\n\nThe operation completed successfully.\n");
  ASSERT_TRUE(unmarked) << unmarked.error().message();
  EXPECT_EQ(unmarked->architecture, "ARM64");
  EXPECT_EQ(unmarked->defaultLanguage, "fr-FR");

  Result<WimImageDetail> noLanguages =
      ParseWimImageDetail("Index : 1\nName : X\nSize : 1 bytes\nArchitecture : x86\n");
  ASSERT_TRUE(noLanguages) << noLanguages.error().message();
  EXPECT_EQ(noLanguages->defaultLanguage, "");

  struct Case {
    std::string out;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"Error: 87\n\nThe specified image in the specified wim is not found.\n",
            "dism printed no image details"},
           {"Index : 1\nName : X\nSize : 1 bytes\nLanguages :\n  en-US (Default)\n",
            "unreadable image details from dism: no architecture"},
           {"Index : 1\nName : X\nArchitecture : x64\n",
            "unreadable image details from dism: no size"},
           {"Index : 1\nName : X\nSize : many bytes\nArchitecture : x64\n",
            "unreadable image details from dism: size \"many bytes\""},
       }) {
    SCOPED_TRACE(c.out);
    Result<WimImageDetail> detail = ParseWimImageDetail(c.out);
    ASSERT_FALSE(detail);
    EXPECT_EQ(detail.error().message(), c.error);
  }
}

// Every list starts with /English, DISM's switch for English console output, which matches the
// English labels the parsers read; /Index is appended only when an index is given.
TEST(DeployerDismArgs, ArgumentListsForDismExe) {
  EXPECT_EQ(GetWimInfoArgs("D:\\BV\\install.wim", std::nullopt),
            (std::vector<std::string>{"/English", "/Get-WimInfo", "/WimFile:D:\\BV\\install.wim"}));
  EXPECT_EQ(GetWimInfoArgs("D:\\BV\\install.wim", 3),
            (std::vector<std::string>{"/English", "/Get-WimInfo", "/WimFile:D:\\BV\\install.wim",
                                      "/Index:3"}));
  EXPECT_EQ(ApplyImageArgs("E:\\BV\\install.wim", 6, "W:\\"),
            (std::vector<std::string>{"/English", "/Apply-Image", "/ImageFile:E:\\BV\\install.wim",
                                      "/Index:6", "/ApplyDir:W:\\"}));
  EXPECT_EQ(AddDriverArgs("W:\\", "E:\\PEDrivers"),
            (std::vector<std::string>{"/English", "/Image:W:\\", "/Add-Driver",
                                      "/Driver:E:\\PEDrivers", "/Recurse"}));
  // Arguments are UTF-8, whatever the path's native encoding.
  EXPECT_EQ(GetWimInfoArgs(std::filesystem::path(u8"D:\\Images\\Für Büro.wim"), std::nullopt)[2],
            "/WimFile:D:\\Images\\F\xC3\xBCr B\xC3\xBCro.wim");
}

}  // namespace
}  // namespace brevault::deployer
