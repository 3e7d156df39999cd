// The ISO workspace with the real carried 7-Zip and wimlib on small Windows-like ISOs built by
// tests/fixtures/make_windows_iso.sh: import, extraction with boot preparation, editions,
// selection and deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "app/tool_set.h"
#include "image/boot_image.h"
#include "image/editions.h"
#include "image/iso_delete.h"
#include "image/iso_extract.h"
#include "image/iso_import.h"
#include "image/iso_workspace.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "shell/image_bindings.h"
#include "support/event_log.h"
#include "support/temp_dir.h"

namespace brevault {
namespace {

using ::testing::ElementsAre;
using testing::EventLog;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Folder under the build tree that SetUpTestSuite fills with the fixture ISOs and WIMs; every test
// reads its inputs from here and never writes to it.
const fs::path kFixtures = fs::path(BREVAULT_BINARY_DIR) / "test-fixtures" / "windows-iso";

// The names below `dir`, relative, sorted.
std::set<std::string> TreeOf(const fs::path& dir) {
  // The recursive iterator yields folders as well as files, so a tree holding only boot/bcd gives
  // both "boot" and "boot/bcd"; the set sorts them, so comparisons do not depend on the order the
  // directory is walked in.
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.insert(fs::relative(entry.path(), dir).string());
  }
  return names;
}

// Each test gets a fresh data home, event log and App, while the fixture files are built only once
// for the whole suite.
class ImageWorkspaceTest : public ::testing::Test {
 protected:
  // Runs the fixture script once before the first test; if the build fails, this assertion carries
  // the script's error message.
  static void SetUpTestSuite() {
    Result<platform::RunResult> built = platform::RunProcess(
        {.command = {"sh",
                     {std::string(BREVAULT_SOURCE_DIR) + "/tests/fixtures/make_windows_iso.sh",
                      kFixtures.string()}}});
    Status ok = platform::CheckRun(built, "failed to build the fixtures");
    ASSERT_TRUE(ok) << ok.error().message();
  }

  // The workspace folder under the temporary data home: imports are copied here and extraction
  // unpacks here, so tests compare its whole tree.
  fs::path Iso() const { return home_.root() / "iso"; }

  // The carried wimlib-imagex, run by hand to look at what the workspace holds.
  std::string Wimlib(std::vector<std::string> args) {
    // Returns the tool's stdout, or "" when the process could not be run, after recording a test
    // failure that includes stderr or the run error.
    Result<fs::path> wimlib = WimlibPath();
    EXPECT_TRUE(wimlib);
    Result<platform::RunResult> run =
        platform::RunProcess({.command = {wimlib->string(), std::move(args)}});
    EXPECT_TRUE(run && run->status.Success()) << (run ? run->err : run.error().message());
    return run ? run->out : "";
  }
  // Prints a single file from image `index` of the WIM to stdout, which gives its exact bytes;
  // image numbers start at 1.
  std::string FileInWim(const fs::path& wim, int index, const std::string& path) {
    return Wimlib({"extract", wim.string(), std::to_string(index), path, "--to-stdout"});
  }
  // rfind at position 0 is a prefix test. The first line of `wimlib info` that starts with `label`
  // is returned, or "" if none does, and "" then fails the regex matchers that check it.
  std::string InfoLine(const fs::path& wim, const std::string& label) {
    for (const std::string& line : SplitLinesOf(Wimlib({"info", wim.string()}))) {
      if (line.rfind(label, 0) == 0) return line;
    }
    return "";
  }
  // Only text ending in '\n' becomes a line, so a trailing piece without a newline is dropped:
  // "a\nb" gives {"a"}.
  static std::vector<std::string> SplitLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // Shared setup for tests that only need an already extracted workspace; the import's returned
  // name is passed straight to the extraction.
  void ImportAndExtract(const std::string& fixture) {
    Result<std::string> name = ImportIso(app_, (kFixtures / fixture).string());
    ASSERT_TRUE(name) << name.error().message();
    Status extracted = ExtractIso(app_, *name);
    ASSERT_TRUE(extracted) << extracted.error().message();
  }

  // Members are built in declaration order, so home_ and events_ exist before app_ and are
  // destroyed after it.
  testing::ScopedDataHome home_;
  EventLog events_;
  App app_;
};

// Walks one ISO through the whole workspace life cycle in order, and each phase depends on the
// state the previous one left: import, extraction with boot preparation, reading editions, two
// selections, then deletion.
TEST_F(ImageWorkspaceTest, ImportExtractSelectAndDeleteAWindowsIso) {
  // Import: the file arrives whole, with growing percentages up to 100 and one "finished".
  Result<std::string> name = ImportIso(app_, (kFixtures / "windows.iso").string());
  ASSERT_TRUE(name) << name.error().message();
  EXPECT_EQ(*name, "windows.iso");
  EXPECT_EQ(platform::ReadFile(Iso() / "windows.iso").value_or("a"),
            platform::ReadFile(kFixtures / "windows.iso").value_or("b"));
  // At least ten progress events are required. With <= as the comparator, is_sorted fails on any
  // repeated percentage, so each event must report a higher value than the one before.
  std::vector<Json> progress = events_.Named("import-iso:progress");
  ASSERT_GE(progress.size(), 10u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(), [](const Json& a, const Json& b) {
    return a["percent"].get<int>() <= b["percent"].get<int>();
  }));
  EXPECT_EQ(progress.back()["percent"], 100);
  // The final event must report every byte as copied, not only 100 percent.
  EXPECT_EQ(progress.back()["bytesCopied"], progress.back()["totalBytes"]);
  EXPECT_THAT(events_.Named("import-iso:finished"), ElementsAre(Json{{"filename", "windows.iso"}}));
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "windows.iso");

  // Extraction: only the five kept paths remain, the ISO and the temporary folder are gone.
  events_.Clear();
  Status extracted = ExtractIso(app_, "windows.iso");
  ASSERT_TRUE(extracted) << extracted.error().message();
  // Requires only that a 0 percent event appears somewhere among the progress events.
  EXPECT_THAT(events_.Named("extract-iso:progress"), ::testing::Contains(Json{{"percent", 0}}));
  EXPECT_THAT(events_.Named("extract-iso:finished"),
              ElementsAre(Json{{"filename", "windows.iso"}}));
  EXPECT_FALSE(GetExtractIsoStatus(app_).inProgress);
  // An exact set comparison: a leftover ISO, a temporary folder or any extra unpacked file makes
  // it fail.
  EXPECT_EQ(TreeOf(Iso()),
            (std::set<std::string>{"boot", "boot/bcd", "boot/etfsboot.com", "boot/fonts",
                                   "boot/fonts/segmono_boot.ttf", "bootmgr", "efi", "efi/boot",
                                   "efi/boot/bootx64.efi", "efi/microsoft", "efi/microsoft/boot",
                                   "efi/microsoft/boot/bcd", "efi/microsoft/boot/efisys.bin",
                                   "sources", "sources/boot.wim", "sources/install.wim"}));
  // After a successful extraction the imported name becomes "extracted", and that name is what
  // DeleteIso is given further down.
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "extracted");

  // Boot image: both images start the deployment engine, image 1 boots.
  fs::path bootWim = Iso() / "sources/boot.wim";
  // Both images in boot.wim are checked, because the injected startnet.cmd must be present in each
  // one.
  for (int index : {1, 2}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(FileInWim(bootWim, index, "/Windows/System32/startnet.cmd"), StartnetScript());
    EXPECT_THAT(FileInWim(bootWim, index, "/Windows/System32/winpeshl.ini"),
                HasSubstr("setup.exe"));  // the rest of the image is untouched
  }
  // The regex accepts any run of spaces, because wimlib pads its labels into columns.
  EXPECT_THAT(InfoLine(bootWim, "Boot Index:"), ::testing::MatchesRegex("Boot Index: +1"));

  // Editions, read from the XML.
  IsoInfo info = GetIsoInfo(app_);
  EXPECT_EQ(Json(info), Json({{"OS", "Windows 11"},
                              {"Version", "10.0.22631.2861"},
                              {"Build", "22631"},
                              {"Architecture", "x64"}}));
  // Reading the summary fills this cache; a selection must clear it again, which is checked
  // further down.
  EXPECT_TRUE(app_.image.cachedIsoInfo);
  Result<std::vector<WimImageInfo>> editions = GetWimImages(app_);
  ASSERT_TRUE(editions) << editions.error().message();
  EXPECT_EQ(Json(*editions),
            Json::parse(R"([{"index":1,"name":"Windows 11 Home","displayName":"Windows 11 Home"},
                            {"index":2,"name":"Windows 11 Pro","displayName":"Windows 11 Pro"},
                            {"index":3,"name":"Windows 11 Education",
                             "displayName":"Windows 11 Education"}])"));
  // Before any selection, no edition counts as chosen even though three are listed.
  EXPECT_FALSE(GetEditionSelectionStatus(app_).editionSelected);

  // Selecting 2, then 3: each exported from install_full.wim, which keeps all three.
  fs::path installWim = Iso() / "sources/install.wim";
  fs::path fullWim = Iso() / "sources/install_full.wim";
  // The second pass selects 3 after install.wim was already reduced to one image. It only succeeds
  // because the export reads from install_full.wim, which must still hold all three images.
  for (int64_t index : {2, 3}) {
    SCOPED_TRACE(index);
    events_.Clear();
    Status selected = SelectWimImage(app_, index);
    ASSERT_TRUE(selected) << selected.error().message();
    EXPECT_THAT(events_.Named("wim-image:selected"), ElementsAre(Json{{"index", index}}));
    // wimlib's own percentage, rising to 100, for this edition.
    std::vector<Json> exported = events_.Named("wim-image:progress");
    ASSERT_FALSE(exported.empty());
    // The last progress event must carry this pass's index and reach 100.
    EXPECT_EQ(exported.back(), (Json{{"index", index}, {"percent", 100}}));
    EXPECT_TRUE(std::is_sorted(exported.begin(), exported.end(), [](const Json& a, const Json& b) {
      return a["percent"].get<int>() <= b["percent"].get<int>();
    }));
    EXPECT_EQ(GetSelectedWimIndex(app_), index);
    const char* expected = index == 2 ? "Windows 11 Pro" : "Windows 11 Education";
    // The selected install.wim holds exactly one LZX-compressed image, and edition.txt inside it
    // shows which edition was exported, ending in CRLF.
    EXPECT_THAT(InfoLine(installWim, "Image Count:"), ::testing::MatchesRegex("Image Count: +1"));
    EXPECT_THAT(InfoLine(installWim, "Compression:"), ::testing::MatchesRegex("Compression: +LZX"));
    EXPECT_EQ(FileInWim(installWim, 1, "/Windows/System32/edition.txt"),
              std::string(expected) + "\r\n");
    EXPECT_THAT(InfoLine(fullWim, "Image Count:"), ::testing::MatchesRegex("Image Count: +3"));
    // A successful export must not leave its temporary file behind.
    EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.wim.tmp"));
    EditionSelectionStatus status = GetEditionSelectionStatus(app_);
    EXPECT_TRUE(status.editionSelected);
    EXPECT_EQ(status.displayName, expected);
    // The list still has three entries even though install.wim now holds only one image.
    EXPECT_EQ(GetWimImages(app_).value_or(std::vector<WimImageInfo>{}).size(), 3u);
    EXPECT_FALSE(app_.image.cachedIsoInfo);  // the summary is read again from the new install.wim
    EXPECT_EQ(GetIsoInfo(app_).os, "Windows 11");
  }

  // Deletion: back to an empty workspace, every step logged.
  events_.Clear();
  // The workspace is deleted by the name "extracted", the same value GetImportedIso reported after
  // the extraction.
  Status deleted = DeleteIso(app_, "extracted");
  ASSERT_TRUE(deleted) << deleted.error().message();
  std::vector<std::string> lines;
  for (const Json& payload : events_.Named("delete-iso:log")) lines.push_back(payload["line"]);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Starting ISO deletion...");
  EXPECT_EQ(lines.back(), "ISO deletion complete.");
  EXPECT_TRUE(fs::is_empty(Iso()));
  // value_or("?") keeps a failed call from matching the expected empty name.
  EXPECT_EQ(GetImportedIso(app_).value_or("?"), "");
  EXPECT_EQ(GetSelectedWimIndex(app_), 0);
  EXPECT_EQ(GetIsoInfo(app_).os, "Unknown");
  EXPECT_FALSE(GetEditionSelectionStatus(app_).editionSelected);
}

// Breaks the full WIM after a first selection so the next export fails part way through, then
// checks the leftover state and that a retry works.
TEST_F(ImageWorkspaceTest, FailedExportLeavesNoTmpAndCanBeRetried) {
  ImportAndExtract("windows.iso");
  // The first selection creates install_full.wim and caches the summary, so both can be checked
  // after the failure.
  ASSERT_TRUE(SelectWimImage(app_, 1));
  EXPECT_EQ(GetIsoInfo(app_).os, "Windows 11");  // and cached
  fs::path fullWim = Iso() / "sources/install_full.wim";
  // The good bytes are kept so the file can be restored for the retry.
  std::string goodFull = platform::ReadFile(fullWim).value_or("");
  // Same editions, but the file they share cannot be decompressed: wimlib fails mid-export.
  ASSERT_TRUE(platform::WriteFile(
      fullWim, platform::ReadFile(kFixtures / "install-damaged.wim").value_or("")));

  events_.Clear();
  Status failed = SelectWimImage(app_, 2);
  // The error carries wimlib's exit status and its stderr.
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              StartsWith("failed to export image 2 from WIM: exit status 2\nstderr: "));
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.wim.tmp"));
  // After the failure neither install.wim nor its temporary file exists; only the full WIM
  // remains.
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.wim"));
  EXPECT_TRUE(platform::Lstat(fullWim));
  EXPECT_EQ(GetIsoInfo(app_).os, "Unknown");  // the summary went with install.wim
  // No selection is still marked as running, so a new one can start.
  EXPECT_FALSE(app_.image.selectWim.RunningAnywhere());
  EXPECT_TRUE(events_.Named("wim-image:selected").empty());

  // Restoring the good file and selecting again shows the failure left nothing behind that blocks
  // a retry.
  ASSERT_TRUE(platform::WriteFile(fullWim, goodFull));
  Status retried = SelectWimImage(app_, 2);
  ASSERT_TRUE(retried) << retried.error().message();
  EXPECT_EQ(FileInWim(Iso() / "sources/install.wim", 1, "/Windows/System32/edition.txt"),
            "Windows 11 Pro\r\n");
}

// Every path below `dir` with its bytes ("" for a folder).
std::map<std::string, std::string> SnapshotOf(const fs::path& dir) {
  // Maps each relative path to its contents, so comparing two snapshots catches added, removed and
  // changed files alike.
  std::map<std::string, std::string> snapshot;
  for (const std::string& name : TreeOf(dir)) {
    fs::path path = dir / name;
    snapshot[name] = fs::is_directory(path) ? "" : platform::ReadFile(path).value_or("?");
  }
  return snapshot;
}

// Cancels first a second import and then the extraction, and checks that each leaves the workspace
// byte-for-byte as the first import left it.
TEST_F(ImageWorkspaceTest, CancelledImportAndExtractionLeaveTheWorkspaceAsBefore) {
  ASSERT_TRUE(ImportIso(app_, (kFixtures / "windows.iso").string()));
  const std::map<std::string, std::string> imported = SnapshotOf(Iso());
  // After the first import the workspace holds only that ISO.
  ASSERT_EQ(imported.size(), 1u);

  // A second ISO, cancelled as its first piece arrives: the first stays, whole and alone.
  Result<std::string> import;
  {
    // The cancel is requested from inside the first import progress event, so the copy is stopped
    // after it has started; the hook exists only within this block.
    testing::OnFirstEvent cancel("import-iso:progress", [this] { CancelImportIso(app_); });
    import = ImportIso(app_, (kFixtures / "windows-esd.iso").string());
  }
  ASSERT_FALSE(import);
  EXPECT_TRUE(import.error().Is(ErrIsoImportCancelled));
  // The same snapshot as before means no partial second ISO remains and the first ISO is
  // untouched.
  EXPECT_EQ(SnapshotOf(Iso()), imported);

  // The extraction, cancelled while 7-Zip reports: nothing unpacked stays, the ISO stays imported.
  events_.Clear();
  Status extraction;
  {
    // Cancelling while an extraction is running must return true; this is checked inside the hook.
    testing::OnFirstEvent cancel("extract-iso:progress",
                                 [this] { EXPECT_TRUE(CancelExtractIso(app_)); });
    extraction = ExtractIso(app_, "windows.iso");
  }
  ASSERT_FALSE(extraction);
  EXPECT_TRUE(extraction.error().Is(ErrIsoExtractionCancelled));
  EXPECT_EQ(extraction.error().message(), "ISO extraction was cancelled");
  EXPECT_EQ(SnapshotOf(Iso()), imported);
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "windows.iso");
  // The finished event is still sent for a cancelled extraction, and the status is no longer in
  // progress.
  EXPECT_THAT(events_.Named("extract-iso:finished"),
              ElementsAre(Json{{"filename", "windows.iso"}}));
  EXPECT_FALSE(GetExtractIsoStatus(app_).inProgress);
  // With nothing running, a cancel returns false.
  EXPECT_FALSE(CancelExtractIso(app_));

  // Nothing of the cancel lingers: the same ISO extracts in full next time.
  Status extracted = ExtractIso(app_, "windows.iso");
  ASSERT_TRUE(extracted) << extracted.error().message();
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "extracted");
}

// Extracts an ISO that has no boot.wim: the steps before the boot step stay done, and the ISO
// stays imported.
TEST_F(ImageWorkspaceTest, IsoWithoutBootWimFailsAtTheBootStepAndKeepsTheIso) {
  ASSERT_TRUE(ImportIso(app_, (kFixtures / "windows-no-boot.iso").string()));
  Status status = ExtractIso(app_, "windows-no-boot.iso");
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("failed to inject startnet.cmd into boot.wim: boot.wim not found: "));
  EXPECT_TRUE(platform::Lstat(Iso() / "windows-no-boot.iso"));
  // The temporary folder and the moved install.wim both remain, so a failure at the boot step does
  // not undo the earlier steps.
  EXPECT_TRUE(platform::Lstat(Iso() / "_extract_temp"));
  EXPECT_TRUE(platform::Lstat(Iso() / "sources/install.wim"));  // already moved into place
  EXPECT_THAT(events_.Named("extract-iso:finished"),
              ElementsAre(Json{{"filename", "windows-no-boot.iso"}}));
  EXPECT_FALSE(GetExtractIsoStatus(app_).inProgress);
  // The ISO is still the workspace's imported ISO and can be deleted as such.
  EXPECT_EQ(GetImportedIso(app_).value_or(""), "windows-no-boot.iso");
  // Because the import is still recorded under the ISO's own name, it is deleted by that name
  // instead of "extracted".
  ASSERT_TRUE(DeleteIso(app_, "windows-no-boot.iso"));
  EXPECT_EQ(TreeOf(Iso()).count("windows-no-boot.iso"), 0u);
}

TEST_F(ImageWorkspaceTest, ExtractingAgainAfterASelectionStartsFromACleanWorkspace) {
  // A failed extraction keeps the ISO while install.wim is already in place, so an edition can
  // be chosen before the extraction is run again.
  ASSERT_TRUE(ImportIso(app_, (kFixtures / "windows-no-boot.iso").string()));
  ASSERT_FALSE(ExtractIso(app_, "windows-no-boot.iso"));
  ASSERT_TRUE(SelectWimImage(app_, 2));
  ASSERT_TRUE(GetEditionSelectionStatus(app_).editionSelected);
  // A stale temporary file is planted here so the next full extraction has to clear it.
  ASSERT_TRUE(platform::WriteFile(Iso() / "sources/install.wim.tmp", "left by a crash"));
  // This time the ISO carries its boot image, and the extraction goes through.
  fs::copy_file(kFixtures / "windows.iso", Iso() / "windows-no-boot.iso",
                fs::copy_options::overwrite_existing);
  Status extracted = ExtractIso(app_, "windows-no-boot.iso");
  ASSERT_TRUE(extracted) << extracted.error().message();

  // A complete extraction removes install_full.wim and the temporary file and resets the selection
  // to index 0 with no display name.
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install_full.wim"));
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.wim.tmp"));
  EXPECT_EQ(GetSelectedWimIndex(app_), 0);
  EditionSelectionStatus selection = GetEditionSelectionStatus(app_);
  EXPECT_FALSE(selection.editionSelected);
  EXPECT_EQ(selection.displayName, "");
  Result<std::vector<WimImageInfo>> editions = GetWimImages(app_);
  ASSERT_TRUE(editions) << editions.error().message();
  EXPECT_EQ(editions->size(), 3u);  // the full image again, from this extraction
}

// The boot.wim here has a single image, so updating image 1 works and updating index 2 fails.
TEST_F(ImageWorkspaceTest, OneImageBootWimFailsAtIndexTwoAfterUpdatingImageOne) {
  ASSERT_TRUE(ImportIso(app_, (kFixtures / "windows-one-boot.iso").string()));
  Status status = ExtractIso(app_, "windows-one-boot.iso");
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("failed to inject startnet.cmd into boot.wim: wimlib-imagex update "
                         "index 2 failed: exit status 18\nstderr: "));
  // wimlib's own stderr text is passed through in the error message.
  EXPECT_THAT(status.error().message(), HasSubstr("\"2\" is not a valid image"));
  // Image 1 keeps the injected script, so the earlier update is not undone when index 2 fails.
  EXPECT_EQ(FileInWim(Iso() / "sources/boot.wim", 1, "/Windows/System32/startnet.cmd"),
            StartnetScript());
  EXPECT_TRUE(platform::Lstat(Iso() / "windows-one-boot.iso"));
}

// Extracts an ISO that ships install.esd: boot.wim is kept, but neither install.wim nor
// install.esd is.
TEST_F(ImageWorkspaceTest, EsdIsoExtractsButHasNoInstallWim) {
  ImportAndExtract("windows-esd.iso");
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.wim"));
  EXPECT_FALSE(platform::Lstat(Iso() / "sources/install.esd"));
  EXPECT_TRUE(platform::Lstat(Iso() / "sources/boot.wim"));
  Result<std::vector<WimImageInfo>> editions = GetWimImages(app_);
  ASSERT_FALSE(editions);
  // Listing and selecting report the missing install.wim with different messages.
  EXPECT_EQ(editions.error().message(), "install.wim not found");
  EXPECT_EQ(GetIsoInfo(app_).os, "Unknown");
  Status selected = SelectWimImage(app_, 1);
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error().message(),
            "install.wim not found — please import and extract a Windows 11 ISO first");
}

TEST_F(ImageWorkspaceTest, MethodsAnswerWithTheFrontEndShapes) {
  MethodRegistry registry;
  RegisterImageMethods(registry);
  // When a handler is missing the lambda records a failure and returns a null result, so the
  // remaining calls still run.
  auto call = [&](const std::string& method, Json args) {
    const MethodHandler* handler = registry.Find(method);
    EXPECT_NE(handler, nullptr) << method;
    return handler ? (*handler)(app_, args) : CallResult(Json());
  };
  // Compares exact dump strings, so field order and field names are part of what is checked.
  EXPECT_EQ(call("GetIsoImportStatus", Json::array())->dump(),
            R"({"inProgress":false,"fileName":"","percent":0})");
  EXPECT_EQ(call("GetExtractIsoStatus", Json::array())->dump(),
            R"({"inProgress":false,"percent":0})");
  EXPECT_EQ(call("GetImportedIso", Json::array())->dump(), R"("")");
  EXPECT_EQ(call("GetSelectedWimIndex", Json::array())->dump(), "0");
  EXPECT_EQ(call("CancelImportIso", Json::array())->dump(), "false");  // nothing to stop
  EXPECT_EQ(call("CancelExtractIso", Json::array())->dump(), "false");
  EXPECT_EQ(call("GetEditionSelectionStatus", Json::array())->dump(),
            R"({"editionSelected":false,"displayName":""})");
  EXPECT_EQ(call("GetIsoInfo", Json::array())->dump(),
            R"({"OS":"Unknown","Version":"Unknown","Build":"Unknown","Architecture":"Unknown"})");
  // Index 0 is rejected at the binding, with the value in the message.
  CallResult invalid = call("SelectWimImage", Json::array({0}));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message, "invalid image index: 0");

  CallResult imported = call("ImportIso", Json::array({(kFixtures / "windows.iso").string()}));
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->dump(), R"("windows.iso")");
  EXPECT_EQ(call("GetIsoImportStatus", Json::array())->dump(),
            R"({"inProgress":false,"fileName":"windows.iso","percent":100})");
  CallResult extracted = call("ExtractIso", Json::array({"windows.iso"}));
  ASSERT_TRUE(extracted) << extracted.error().message;
  // ExtractIso answers JSON null on success.
  EXPECT_EQ(extracted->dump(), "null");
  EXPECT_EQ(call("GetWimImages", Json::array())->size(), 3u);
  ASSERT_TRUE(call("SelectWimImage", Json::array({3})));
  EXPECT_EQ(call("GetEditionSelectionStatus", Json::array())->dump(),
            R"({"editionSelected":true,"displayName":"Windows 11 Education"})");
  ASSERT_TRUE(call("DeleteIso", Json::array({"extracted"})));
  EXPECT_TRUE(fs::is_empty(Iso()));
}

}  // namespace
}  // namespace brevault
