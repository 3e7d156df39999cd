#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "common/cell_width.h"
#include "platform/file_system.h"
#include "software/winget.h"
#include "software/winget_manifest_path.h"
#include "software/winget_output.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

namespace fs = std::filesystem;

TEST(SoftwareManifestPath, FormsOrRefusesThePath) {
  struct Case {
    std::string id, version, path;
  } cases[] = {
      {"Microsoft.VisualStudioCode", "1.90.0", "m/Microsoft/VisualStudioCode/1.90.0"},
      {" contoso.App ", " 1.0 ", "c/contoso/App/1.0"},
      {"Contoso.My App", "2.0", "c/Contoso/My%20App/2.0"},
      {"Contoso.App", "1.0+build@x:y", "c/Contoso/App/1.0+build@x:y"},
      {"Contoso.App", "1.0 beta%", "c/Contoso/App/1.0%20beta%25"},
      {"Contoso", "1.0", ""},
      {"Contoso..App", "1.0", ""},
      {"Contoso.App/x", "1.0", ""},
      {"Contoso.App\\x", "1.0", ""},
      {"Contoso.App", "Unknown", ""},
      {"Contoso.App", "1.0\t2", ""},
      {"Contoso.App", "1.0\u0080", ""},   // U+0080, a C1 control
      {"Contoso.App", "1.0\u0085b", ""},  // U+0085 inside
      // U+0085 is white space too: trimmed away before the control test.
      {"Contoso.App", "1.0\u0085", "c/Contoso/App/1.0"},
      {"Contoso.App", "..", ""},
      {"Contoso.App", "1/0", ""},
      {"Contoso.App", "  ", ""},
      // The first folder holds the whole first character, escaped like the others.
      {"\u5fae\u8f6f.PCManager", "3.1", "%E5%BE%AE/%E5%BE%AE%E8%BD%AF/PCManager/3.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wingetManifestPath(c.id, c.version), c.path) << c.id << " " << c.version;
  }
  EXPECT_EQ(wingetManifestBrowseURL("Contoso.App", "1.0"),
            "https://github.com/microsoft/winget-pkgs/tree/master/manifests/c/Contoso/App/1.0/");
  EXPECT_EQ(wingetInstallerManifestRawURL("https://raw.example/m/", "Contoso.My App", "1.0"),
            "https://raw.example/m/c/Contoso/My%20App/1.0/Contoso.My%20App.installer.yaml");
  EXPECT_EQ(softwarePackageVersionFolder("Microsoft.VisualStudioCode", "1.90.0"),
            "Microsoft/VisualStudioCode/1.90.0");
}

TEST(SoftwareCellWidth, CountsWideCharactersAsTwoCells) {
  EXPECT_EQ(CellWidth("abc"), 3u);
  EXPECT_EQ(CellWidth("微软"), 4u);
  EXPECT_EQ(CellWidth("Café…"), 5u);
  EXPECT_EQ(CellWidth("\xFF"), 1u);  // not UTF-8: one cell per byte
  // Cell 4 of "微软x" starts at "x" (byte 6); cell 3 falls inside "软", which stays left.
  EXPECT_EQ(ByteOffsetOfCell("微软x", 4), 6u);
  EXPECT_EQ(ByteOffsetOfCell("微软x", 3), 6u);
  EXPECT_EQ(ByteOffsetOfCell("ab", 9), 2u);
}

// The table as winget pads it: by cells, so rows with non-ASCII names are byte-shifted.
constexpr const char* kSearchTable =
    "Failed when searching source; results will not be included: msstore\r\n"
    "Name            Id                   Version  Match\r\n"
    "-------------------------------------------------------\r\n"
    "PowerToys       Microsoft.PowerToys  0.81.1   Tag: power\r\n"
    "微软电脑管家    Tencent.PCManager    3.10.0.0 Tag: power\r\n"
    "Café Power Too… Contoso.CafePower    1.2\r\n"
    "\r\n"
    "short\r\n";

TEST(SoftwareSearchTable, CutsColumnsByScreenCells) {
  std::vector<SoftwareSearchResult> rows = parseWingetSearchOutput(kSearchTable);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (SoftwareSearchResult{
                         .id = "Microsoft.PowerToys",
                         .name = "PowerToys",
                         .version = "0.81.1",
                         .sourceUrl = "https://github.com/microsoft/winget-pkgs/tree/master/"
                                      "manifests/m/Microsoft/PowerToys/0.81.1/"}));
  EXPECT_EQ(rows[1].name, "微软电脑管家");
  EXPECT_EQ(rows[1].id, "Tencent.PCManager");
  EXPECT_EQ(rows[1].version, "3.10.0.0");
  EXPECT_EQ(rows[2].name, "Café Power Too…");
  EXPECT_EQ(rows[2].id, "Contoso.CafePower");
  EXPECT_EQ(rows[2].version, "1.2");  // shorter than the header: ends with the row
  EXPECT_TRUE(rows[2].publisher.empty() && rows[2].siteUrl.empty());
}

TEST(SoftwareSearchTable, NoHeaderOrNoMatchGivesNoRows) {
  EXPECT_TRUE(parseWingetSearchOutput("").empty());
  EXPECT_TRUE(parseWingetSearchOutput("Something else entirely\r\n").empty());
  EXPECT_TRUE(parseWingetSearchOutput(std::string(kSearchTable) + "NO PACKAGE FOUND\n").empty());
}

TEST(SoftwareShowOutput, ReadsTheLabelledLines) {
  SoftwareSearchResult details = parseWingetShowOutput(
      "Found Contoso App [Contoso.App]\r\nVersion: 2.4.1\r\nPublisher: Contoso Ltd.\r\n"
      "Publisher Url: https://other\r\n  Homepage: https://contoso.example/app \r\n"
      "License Url: https://contoso.example/license\r\nVersion: 2.4.2\r\n",
      "Contoso.App");
  EXPECT_EQ(details, (SoftwareSearchResult{
                         .id = "Contoso.App",
                         .name = "Contoso App",
                         .version = "2.4.2",
                         .publisher = "Contoso Ltd.",
                         .siteUrl = "https://contoso.example/app",
                         .licenseUrl = "https://contoso.example/license",
                         .sourceUrl = "https://github.com/microsoft/winget-pkgs/tree/master/"
                                      "manifests/c/Contoso/App/2.4.2/"}));
  // "Found " without a bracketed id after the name, and a foreign language: fields stay empty.
  SoftwareSearchResult bare = parseWingetShowOutput("Found [x]\nVersión: 1\n", "A.B");
  EXPECT_EQ(bare, (SoftwareSearchResult{.id = "A.B"}));
}

// Puts the fake winget first on PATH as "winget.exe" and logs its calls.
class WingetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = std::getenv("PATH");
    fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(fs::path(BREVAULT_TEST_FIXTURES) / "fake-winget", bin / "winget.exe");
    setenv("PATH", (bin.string() + ":" + savedPath_).c_str(), 1);
    setenv("FAKE_WINGET_LOG", Log().c_str(), 1);
    unsetenv("LOCALAPPDATA");
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("FAKE_WINGET_LOG");
    unsetenv("FAKE_WINGET_BROKEN");
  }
  fs::path Log() const { return dir_.path() / "calls.log"; }
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }

  testing::TempDir dir_;
  std::string savedPath_;
  App app_;
};

TEST_F(WingetTest, SearchReadsTheRealLayout) {
  EXPECT_TRUE(IsWingetInstalled(app_));
  Result<std::vector<SoftwareSearchResult>> rows = SearchSoftware(app_, "  power ");
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[1].name, "微软电脑管家");
  EXPECT_EQ((*rows)[1].id, "Tencent.WeChat.PCManager");
  EXPECT_EQ((*rows)[2].name, "Power Automate for desktop and a very long n…");
  EXPECT_EQ((*rows)[2].id, "Microsoft.PowerAutomateDesktop");
  EXPECT_EQ((*rows)[3].name, "Café Power Tool");
  EXPECT_EQ((*rows)[3].version, "1.2");
  std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);  // the probe once, then the search
  EXPECT_EQ(calls[0], R"(["--version"])");
  EXPECT_EQ(calls[1], R"(["search", "--query", "power", "--source", "winget", "--count", "10", )"
                      R"("--accept-source-agreements", "--disable-interactivity", "--nowarn"])");
}

TEST_F(WingetTest, NoMatchIsAnEmptyListAndABlankQueryRunsNothing) {
  Result<std::vector<SoftwareSearchResult>> blank = SearchSoftware(app_, " \t");
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->empty());
  EXPECT_TRUE(Calls().empty());
  Result<std::vector<SoftwareSearchResult>> none = SearchSoftware(app_, "nothing");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

TEST_F(WingetTest, OtherFailuresQuoteTheOutput) {
  Result<std::vector<SoftwareSearchResult>> rows = SearchSoftware(app_, "broken");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(),
            "winget search failed: exit status 1: An unexpected error occurred while executing "
            "the command:\r\n0x8a15000f : Data required by the source is missing");
}

TEST_F(WingetTest, ACommandPastItsTimeoutIsKilled) {
  WingetOutput output =
      executeWingetCommand(app_, std::chrono::seconds(1), {"search", "--query", "hang"});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().error.message(), "winget command timed out after 1s");
}

TEST_F(WingetTest, DetailsAreCachedAndUnknownPackagesAreNot) {
  Result<SoftwareSearchResult> details = GetSoftwareDetails(app_, " Contoso.App ");
  ASSERT_TRUE(details) << details.error().message();
  EXPECT_EQ(details->name, "Contoso App");
  EXPECT_EQ(details->publisher, "Contoso Ltd.");
  ASSERT_TRUE(GetSoftwareDetails(app_, "Contoso.App"));
  EXPECT_EQ(Calls().size(), 2u);  // probe + one show

  for (int round = 0; round < 2; ++round) {
    Result<SoftwareSearchResult> unknown = GetSoftwareDetails(app_, "Contoso.Missing");
    ASSERT_TRUE(unknown) << unknown.error().message();
    EXPECT_EQ(*unknown, (SoftwareSearchResult{.id = "Contoso.Missing"}));
  }
  EXPECT_EQ(Calls().size(), 4u);  // asked again: nothing was cached
  EXPECT_EQ(GetSoftwareDetails(app_, "  ").error().message(), "package id must not be empty");
}

TEST_F(WingetTest, WithoutWorkingWingetBothMethodsFail) {
  setenv("FAKE_WINGET_BROKEN", "1", 1);
  EXPECT_FALSE(IsWingetInstalled(app_));
  EXPECT_EQ(SearchSoftware(app_, "power").error().message(),
            "winget search failed: winget is not available on this machine");
  EXPECT_EQ(GetSoftwareDetails(app_, "Contoso.App").error().message(),
            "winget show for package \"Contoso.App\" failed: winget is not available on this "
            "machine");
  // Probed again on every call: a later working winget is found.
  unsetenv("FAKE_WINGET_BROKEN");
  EXPECT_TRUE(IsWingetInstalled(app_));
}

TEST_F(WingetTest, TheCatalogueFallbackAnswersWhenWingetIsMissing) {
  setenv("FAKE_WINGET_BROKEN", "1", 1);
  app_.software.catalogueWithoutWinget.search = [](const std::string& query) {
    return Result<std::vector<SoftwareSearchResult>>(
        std::vector<SoftwareSearchResult>{{.id = "Index." + query}});
  };
  Result<std::vector<SoftwareSearchResult>> rows = SearchSoftware(app_, " x ");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, "Index.x");

  // A package the index does not list yet is looked up again; a listed one is kept.
  bool listed = false;
  int lookups = 0;
  app_.software.catalogueWithoutWinget.details = [&](const std::string& id) {
    ++lookups;
    SoftwareSearchResult result{.id = id};
    if (listed) result.name = "Contoso App", result.version = "1.0";
    return Result<SoftwareSearchResult>(result);
  };
  EXPECT_EQ(*GetSoftwareDetails(app_, "Contoso.App"), SoftwareSearchResult{.id = "Contoso.App"});
  listed = true;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(GetSoftwareDetails(app_, "Contoso.App")->name, "Contoso App");
  }
  EXPECT_EQ(lookups, 2);
}

TEST(SoftwareNoMatch, RecognisesTextAndExitCodes) {
  EXPECT_TRUE(isWingetNoPackageFoundError({Error("x: No Package Found matching"), 1}));
  EXPECT_TRUE(isWingetNoPackageFoundError({Error("exit status"), 0x8A150014}));
  EXPECT_TRUE(isWingetNoPackageFoundError({Error("exit status"), 0x8A150017}));
  EXPECT_TRUE(isWingetNoPackageFoundError({Error("exit status"), 0x8A150035}));
  EXPECT_FALSE(isWingetNoPackageFoundError({Error("exit status 20"), 20}));
  EXPECT_FALSE(isWingetNoPackageFoundError({Error("winget command timed out"), std::nullopt}));
}

}  // namespace
}  // namespace brevault
