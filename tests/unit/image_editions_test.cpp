/*
 * Checks edition listing and WIM image selection. It covers decoding the UTF-16LE XML that wimlib
 * prints, parsing it into image records, keeping only editions with a usable index, and
 * summarising the first image into OS, version, build and architecture. It also covers reading
 * wimlib's parenthesised percentage and the guards SelectWimImage checks before it touches the
 * workspace. The fixture gives each test an isolated data home, an event log for asserting that
 * nothing was emitted, and a fresh App. That App's image state holds the cached summary, the
 * selected index, the run markers and the injection flags.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "image/editions.h"
#include "image/editions_xml.h"
#include "image/injection_record.h"
#include "platform/file_system.h"
#include "support/event_log.h"
#include "support/lock_holder.h"
#include "support/operation_run.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using testing::EventLog;
using testing::LockHolder;

// UTF-16LE bytes of an ASCII or UTF-8 text's code points below U+10000.
std::string Utf16Le(std::u16string_view text) {
  // Writes each code unit low byte first, then high byte, which is the order the UTF-16LE decoder
  // reads.
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// One full image sits beside images whose index is 0, non-numeric or missing, plus one with an
// empty DISPLAYNAME. The later assertions use these to see what the parser keeps and what
// ListEditions filters out.
constexpr std::u16string_view kWimXml =
    u"<WIM><TOTALBYTES>4096</TOTALBYTES>"
    u"<IMAGE INDEX=\"1\"><NAME>Windows 11 Home</NAME><DISPLAYNAME>Windows 11 Home</DISPLAYNAME>"
    u"<WINDOWS><ARCH>9</ARCH><PRODUCTNAME>Microsoft\u00AE Windows\u00AE Operating System"
    u"</PRODUCTNAME><VERSION><MAJOR>10</MAJOR><MINOR>0</MINOR><BUILD>22631</BUILD>"
    u"<SPBUILD>2861</SPBUILD></VERSION></WINDOWS></IMAGE>"
    u"<IMAGE INDEX=\"0\"><NAME>zero</NAME></IMAGE>"
    u"<IMAGE INDEX=\"two\"><NAME>not a number</NAME></IMAGE>"
    u"<IMAGE><NAME>no index</NAME></IMAGE>"
    u"<IMAGE INDEX=\"3\"><NAME>Windows 11 Pro N</NAME><DISPLAYNAME></DISPLAYNAME></IMAGE>"
    u"</WIM>\n";

TEST(ImageEditionsXmlTest, DecodesWithOrWithoutByteOrderMark) {
  std::string withoutMark = Utf16Le(kWimXml);
  // Prefixes the UTF-16LE byte order mark; decoding must give the same text with or without it.
  std::string withMark = "\xFF\xFE" + withoutMark;
  std::string decoded = DecodeWimXmlOutput(withMark);
  EXPECT_EQ(decoded, DecodeWimXmlOutput(withoutMark));
  EXPECT_EQ(decoded, DecodeWimXmlOutput(withoutMark + "\x01"));  // an odd last byte is dropped
  EXPECT_EQ(decoded.rfind("<WIM>", 0), 0u);
  EXPECT_NE(decoded.find("Microsoft\u00AE Windows\u00AE"), std::string::npos);
  // An unpaired surrogate becomes U+FFFD instead of breaking the text.
  EXPECT_EQ(DecodeWimXmlOutput(Utf16Le(u"<WIM>") + std::string("\x00\xD8", 2) + Utf16Le(u"</WIM>")),
            "<WIM>\uFFFD</WIM>");
}

TEST(ImageEditionsXmlTest, ListsImagesWithAReadableIndexAndFallsBackToTheName) {
  Result<std::vector<WimXmlImage>> images = ParseWimXml(DecodeWimXmlOutput(Utf16Le(kWimXml)));
  ASSERT_TRUE(images) << images.error().message();
  // All five IMAGE elements are returned, including those with a zero, non-numeric or missing
  // index, so filtering happens only in ListEditions.
  ASSERT_EQ(images->size(), 5u);
  const WimXmlImage& first = images->front();
  EXPECT_EQ(first.arch, "9");
  EXPECT_EQ(first.productName, "Microsoft\u00AE Windows\u00AE Operating System");
  EXPECT_EQ(first.spBuild, "2861");

  // Only indices 1 and 3 survive. The index 0, "two" and the missing index are dropped, and the
  // empty DISPLAYNAME of image 3 falls back to its NAME.
  std::vector<WimImageInfo> editions = ListEditions(*images);
  ASSERT_EQ(editions.size(), 2u);
  EXPECT_EQ(Json(editions[0]).dump(),
            R"({"index":1,"name":"Windows 11 Home","displayName":"Windows 11 Home"})");
  EXPECT_EQ(Json(editions[1]).dump(),
            R"({"index":3,"name":"Windows 11 Pro N","displayName":"Windows 11 Pro N"})");
}

TEST(ImageEditionsProgressTest, ReadsWimlibsPercentageInParentheses) {
  // A percentage counts only when one to three digits sit between an opening parenthesis and "%)";
  // empty parentheses or no digits give nullopt.
  const std::pair<std::string_view, std::optional<int>> cases[] = {
      {"Archiving file data: 3 MiB of 28 MiB (10%) done", 10},
      {"Archiving file data: 0 MiB of 28 MiB (0%) done", 0},
      {"Archiving file data: 28 MiB of 28 MiB (100%) done", 100},
      {"(7%)", 7},
      {"Using LZX compression with 2 threads", std::nullopt},
      {"Archiving file data: 28 MiB (1234%) done", std::nullopt},  // at most three digits
      {"done 10%)", std::nullopt},                                 // no opening parenthesis
      {"(%) done", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, percent] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseWimlibPercent(line), percent);
  }
}

TEST(ImageEditionsXmlTest, MalformedXmlIsAnError) {
  // A NAME closed by an IMAGE tag is malformed and fails. Well-formed XML with a different root is
  // not an error and yields an empty list.
  EXPECT_FALSE(ParseWimXml("<WIM><IMAGE INDEX=\"1\"><NAME>x</IMAGE></WIM>"));
  Result<std::vector<WimXmlImage>> other = ParseWimXml("<NOTWIM><IMAGE INDEX=\"1\"/></NOTWIM>");
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

TEST(ImageEditionsXmlTest, SummarisesTheFirstImage) {
  struct Case {
    const char* name;
    WimXmlImage image;
    IsoInfo expected;
  };
  // Expected OS: the display name, or the name when the display name is empty. When it starts with
  // Windows in any letter case it is cut to two words, so "Windows Server 2008" becomes "Windows
  // Server". Otherwise it is kept whole, and it is Unknown when both are empty.
  const Case cases[] = {
      {"full",
       {"1", "Windows 11 Pro", "Windows 11 Pro", "9", "", "10", "0", "22631", "2861"},
       {"Windows 11", "10.0.22631.2861", "22631", "x64"}},
      {"display name empty",
       {"1", "windows 10 Enterprise", "", "12", "", "10", "0", "19045", ""},
       {"windows 10", "10.0.19045", "19045", "arm64"}},
      {"not Windows",
       {"1", "Server Core", "Datacenter Edition", "0", "", "", "", "", ""},
       {"Datacenter Edition", "Unknown", "Unknown", "x86"}},
      {"one word",
       {"1", "Windows", "", "5", "", "6", "", "", "1"},
       {"Windows", "6...1", "Unknown", "arm"}},
      {"unknown code",
       {"1", "", "", "42", "", "", "", "", ""},
       {"Unknown", "Unknown", "Unknown", "42"}},
      {"ia64",
       {"1", "Windows Server 2008", "", "6", "", "", "", "7600", ""},
       {"Windows Server", "Unknown", "7600", "ia64"}},
  };
  // Expected version: the parts are joined with dots, and the last part is left out when it is
  // empty; the version is Unknown when the major part is empty. Build is Unknown when empty.
  // Architecture codes 0, 5, 6, 9 and 12 map to x86, arm, ia64, x64 and arm64, and any other code
  // is kept as text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IsoInfo info = SummarizeImage(c.image);
    EXPECT_EQ(info.os, c.expected.os);
    EXPECT_EQ(info.version, c.expected.version);
    EXPECT_EQ(info.build, c.expected.build);
    EXPECT_EQ(info.architecture, c.expected.architecture);
  }
  // IsoInfo serialises with capitalised keys, unlike the camelCase keys of WimImageInfo above.
  EXPECT_EQ(Json(IsoInfo{"Windows 11", "10.0.1.2", "1", "x64"}).dump(),
            R"({"OS":"Windows 11","Version":"10.0.1.2","Build":"1","Architecture":"x64"})");
}

// Members are constructed in declaration order, so the data home and event log exist before app_.
class ImageEditionsTest : public ::testing::Test {
 protected:
  // The workspace folder under the isolated data root, which holds sources/install.wim and
  // msu-injection.json.
  fs::path Iso() const { return home_.root() / "iso"; }

  testing::ScopedDataHome home_;
  EventLog events_;
  App app_;
};

TEST_F(ImageEditionsTest, WithoutAnImageEverythingIsUnknownAndNothingIsCached) {
  IsoInfo info = GetIsoInfo(app_);
  EXPECT_EQ(Json(info).dump(),
            R"({"OS":"Unknown","Version":"Unknown","Build":"Unknown","Architecture":"Unknown"})");
  // An all-Unknown answer is not stored in cachedIsoInfo.
  EXPECT_FALSE(app_.image.cachedIsoInfo);

  Result<std::vector<WimImageInfo>> images = GetWimImages(app_);
  ASSERT_FALSE(images);
  EXPECT_EQ(images.error().message(), "install.wim not found");

  EditionSelectionStatus status = GetEditionSelectionStatus(app_);
  // With no selection, the display name is empty.
  EXPECT_EQ(Json(status).dump(), R"({"editionSelected":false,"displayName":""})");
}

TEST_F(ImageEditionsTest, CachedSummaryIsAnsweredUntilForgotten) {
  // A cached summary is returned without looking at the workspace, until ForgetIsoInfo clears it.
  app_.image.cachedIsoInfo = IsoInfo{"Windows 11", "10.0.22631.2861", "22631", "x64"};
  EXPECT_EQ(GetIsoInfo(app_).os, "Windows 11");
  ForgetIsoInfo(app_);
  EXPECT_EQ(GetIsoInfo(app_).os, "Unknown");
}

TEST_F(ImageEditionsTest, SelectionGuardsRefuseInOrder) {
  auto setFlag = [](std::mutex& mu, bool& flag) {
    std::lock_guard lock(mu);
    flag = true;
  };
  struct Case {
    const char* name;
    int64_t index;
    // makeBusy returns a handle whose lifetime holds the busy condition for the case: a held run,
    // a held lock, or a deleter that removes the workspace afterwards. It returns null when the
    // condition is a plain field.
    std::function<std::shared_ptr<void>(App&)> makeBusy;
    const char* message;
  };
  const char* kInjected =
      "an MSU has already been injected; delete the ISO in Step 1 and reimport it before "
      "selecting another WIM image";
  const char* kInjecting =
      "MSU injection is in progress, please wait for it to complete before selecting a WIM image";
  // Each case uses a fresh App and makes exactly one condition true. It then expects that refusal,
  // with the selected index still 0.
  const Case cases[] = {
      {"zero index", 0, nullptr, "invalid image index: 0"},
      {"negative index", -3, nullptr, "invalid image index: -3"},
      {"selection running", 1, [&](App& a) { return testing::HoldRun(a.image.selectWim); },
       "WIM image selection is already in progress"},
      {"injection running", 1,
       [&](App& a) {
         // The flag is set under msuMu, the mutex the App pairs with it.
         setFlag(a.image.msuMu, a.image.msuInProgress);
         return nullptr;
       },
       kInjecting},
      {"injection known", 1,
       [](App& a) {
         a.image.msuInjectedName = "kb.msu";
         return nullptr;
       },
       kInjected},
      {"servicing record", 1,
       [this](App&) {
         // A servicing record on disk alone is enough to refuse, even though no in-memory field
         // names an injection.
         EXPECT_TRUE(BeginMsuInjectionRecord("kb.msu"));
         // A shared_ptr built from nullptr with a deleter still runs that deleter when released,
         // so the workspace is removed after this case.
         return std::shared_ptr<void>(nullptr,
                                      [this](void*) { (void)platform::RemoveTree(Iso()); });
       },
       kInjected},
      {"unreadable record", 1,
       [this](App&) {
         EXPECT_TRUE(platform::MakeDirs(Iso()));
         // The record text cannot be parsed, so the expected error is the wrapped read failure.
         // For that reason the case's message is nullptr.
         EXPECT_TRUE(platform::WriteFile(Iso() / "msu-injection.json", "{not json"));
         return std::shared_ptr<void>(nullptr,
                                      [this](void*) { (void)platform::RemoveTree(Iso()); });
       },
       nullptr},
      {"flash running", 1,
       [](App& a) {
         // LockHolder keeps flashMsuMu locked until the shared_ptr deletes it at the end of the
         // iteration.
         return std::shared_ptr<void>(new LockHolder(a.flashMsuMu),
                                      [](void* p) { delete static_cast<LockHolder*>(p); });
       },
       "USB flash is in progress, please wait for it to complete before selecting a WIM image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    std::shared_ptr<void> busy = c.makeBusy ? c.makeBusy(app) : nullptr;
    Status status = SelectWimImage(app, c.index);
    ASSERT_FALSE(status);
    if (c.message) {
      EXPECT_EQ(status.error().message(), c.message);
    } else {
      EXPECT_THAT(status.error().message(),
                  ::testing::StartsWith("failed to read MSU injection status before selecting a "
                                        "WIM image: failed to parse MSU injection record: "));
    }
    EXPECT_EQ(GetSelectedWimIndex(app), 0);
  }
  // No refusal emits any event.
  EXPECT_TRUE(events_.All().empty());
}

TEST_F(ImageEditionsTest, SelectionWithoutInstallWimKeepsTheIndexAndClearsTheMark) {
  // Without install.wim the index is still stored, but the call fails with the import hint.
  Status status = SelectWimImage(app_, 2);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "install.wim not found — please import and extract a Windows 11 ISO first");
  EXPECT_EQ(GetSelectedWimIndex(app_), 2);
  // The selection run is no longer marked as running once the call returns.
  EXPECT_FALSE(app_.image.selectWim.RunningAnywhere());
  EXPECT_TRUE(events_.All().empty());
}

TEST_F(ImageEditionsTest, AFullImageThatCannotBeInspectedStopsTheSelection) {
  // A path too long for the system: an inspection failure other than "absent" that no
  // privilege gets around. install.wim itself stays within the limit.
  std::string deep = home_.home().string();
  while (deep.size() < 4060 - 201) deep += "/" + std::string(200, 'd');
  deep += "/" + std::string(4060 - deep.size() - 1, 'e');
  // Redirects the data home, so the workspace is created under the long path.
  platform::SetDataHomeForTesting(deep);
  fs::path iso = fs::path(deep) / "Brevault" / "iso";
  ASSERT_TRUE(platform::MakeDirs(iso / "sources"));
  ASSERT_TRUE(platform::WriteFile(iso / "sources" / "install.wim", "the only copy"));

  Status status = SelectWimImage(app_, 2);
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              ::testing::StartsWith("failed to inspect install_full.wim: lstat "));
  // install.wim keeps its content after the inspection of install_full.wim fails with an lstat
  // error.
  EXPECT_EQ(platform::ReadFile(iso / "sources" / "install.wim").value_or(""), "the only copy");
  EXPECT_FALSE(app_.image.selectWim.RunningAnywhere());
  EXPECT_TRUE(events_.All().empty());
}

}  // namespace
}  // namespace brevault
