// Self-update rules without the network: the signing key's forms, the addresses it may fetch,
// version order, and what each notification does to the status the front end reads.
#include <gtest/gtest.h>

#include "common/crypto.h"
#include "update/release_feed.h"
#include "update/semantic_version.h"
#include "update/test_update_settings.h"
#include "update/update_settings.h"
#include "update/update_status.h"

namespace brevault {
namespace {

TEST(UpdateKey, AcceptsThe32ByteFormsAndRefusesTheRest) {
  const std::string key(32, '\x5a');
  std::string padded = Base64Encode(key);
  ASSERT_TRUE(padded.ends_with("="));
  std::string unpadded = padded.substr(0, padded.find('='));
  const std::string wrongSize = "updater public key must decode to 32 bytes";
  struct Case {
    std::string text;
    std::optional<std::string> key;  // unset with an empty error: no key
    std::string error;
  };
  const Case cases[] = {
      {"", std::nullopt, ""},
      {" \t\n ", std::nullopt, ""},
      {padded, key, ""},
      {"  " + padded + "\n", key, ""},
      {unpadded, key, ""},
      {HexLower(key), key, ""},
      {HexUpper(std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size())), key,
       ""},
      {Base64Encode(std::string(31, 'k')), std::nullopt, wrongSize},
      {Base64Encode(std::string(33, 'k')), std::nullopt, wrongSize},
      {HexLower(std::string(31, 'k')), std::nullopt, wrongSize},
      {"not a key at all", std::nullopt, wrongSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<std::optional<std::string>> decoded = configuredUpdaterPublicKey(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error().message(), c.error);
    } else {
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_EQ(*decoded, c.key);
    }
  }
}

TEST(UpdateAddresses, PlainHttpOnlyForAPortOnTheLoopbackAddress) {
  struct Case {
    const char* url;
    bool allowedInTests;  // with plain http on the loopback interface allowed
  };
  const Case cases[] = {
      {"https://updates.example.com/stable/latest.json", true},
      {"http://127.0.0.1:8080/stable/latest.json", true},
      {"http://127.0.0.1:8080@updates.example.com/latest.json", false},
      {"http://127.0.0.1:/latest.json", false},
      {"http://127.0.0.1/latest.json", false},
      {"http://127.0.0.2:8080/latest.json", false},
      {"http://localhost:8080/latest.json", false},
      {"http://updates.example.com/latest.json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CheckUpdateAddress(c.url, true).has_value(), c.allowedInTests);
    EXPECT_EQ(CheckUpdateAddress(c.url, false).has_value(),
              std::string(c.url).starts_with("https"));
  }
}

#ifdef BREVAULT_TEST_HOOKS
TEST(UpdateTestHook, TakesOnlyAFeedOnTheLoopbackAddress) {
  UpdateSettings built{.version = "dev", .changelogUrl = "https://brevault.app/changelog"};
  Result<UpdateSettings> unchanged = ApplyTestUpdateOverrides(built, {});
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(unchanged->allowPlainHttpOnLoopback);
  EXPECT_EQ(unchanged->version, "dev");

  Result<UpdateSettings> hooked =
      ApplyTestUpdateOverrides(built, {.version = "1.0.0",
                                       .feedUrl = "http://127.0.0.1:4711/stable/latest.json",
                                       .publicKey = "key"});
  ASSERT_TRUE(hooked) << hooked.error().message();
  EXPECT_EQ(hooked->version, "1.0.0");
  EXPECT_EQ(hooked->feedUrl, "http://127.0.0.1:4711/stable/latest.json");
  EXPECT_EQ(hooked->channel, "stable");
  EXPECT_EQ(hooked->publicKeyText, "key");
  EXPECT_TRUE(hooked->allowPlainHttpOnLoopback);
  EXPECT_EQ(hooked->changelogUrl, built.changelogUrl);

  for (const char* feed : {"", "https://updates.example.com/latest.json",
                           "http://127.0.0.1:4711@updates.example.com/latest.json"}) {
    SCOPED_TRACE(feed);
    Result<UpdateSettings> refused =
        ApplyTestUpdateOverrides(built, {.version = "1.0.0", .feedUrl = feed});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "test update feed must be an http://127.0.0.1:<port>/ address");
  }
}
#endif

TEST(UpdateVersions, OrderFollowsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.2.0", "1.2.0", 0},
      {"v1.2.0", "1.2.0", 0},
      {"1.2.0+build.5", "1.2.0+build.9", 0},
      {"1.10.0", "1.9.0", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.2.10", "1.2.9", 1},
      {"1.2.0", "1.2.0-rc.1", 1},
      {"1.2.0-rc.2", "1.2.0-rc.10", -1},
      {"1.2.0-alpha", "1.2.0-alpha.1", -1},
      {"1.2.0-alpha.1", "1.2.0-alpha.beta", -1},
      {"1.2.0-beta", "1.2.0-alpha", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    Result<SemanticVersion> a = ParseSemanticVersion(c.a);
    Result<SemanticVersion> b = ParseSemanticVersion(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CompareVersions(*a, *b), c.order);
    EXPECT_EQ(CompareVersions(*b, *a), -c.order);
  }
  for (const char* bad : {"dev", "", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3+", "1.2.3-a..b"}) {
    SCOPED_TRACE(bad);
    Result<SemanticVersion> parsed = ParseSemanticVersion(bad);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "invalid version " + Quote(bad));
  }
}

ReleaseInfo Release() {
  return {.version = "1.3.0",
          .name = "Brevault 1.3.0",
          .notes = "Faster flashing.",
          .publishedAt = Rfc3339Time::Parse("2026-12-01T10:20:30.75+02:00"),
          .size = 1000};
}

// A status in the middle of a download that failed once, so every clearing shows.
UpdateStatus Busy() {
  return {.currentVersion = "1.2.0",
          .state = "downloading",
          .availableVersion = "1.2.5",
          .releaseName = "old",
          .releaseNotes = "old notes",
          .publishedAt = "2026-01-01T00:00:00Z",
          .downloadedBytes = 300,
          .totalBytes = 900,
          .progress = 33,
          .errorStage = "download",
          .error = "boom"};
}

TEST(UpdateStatusRules, EachNotificationChangesTheStatusAsListed) {
  using K = UpdateNotificationKind;
  const Json oldRelease = {{"availableVersion", "1.2.5"},
                           {"releaseName", "old"},
                           {"releaseNotes", "old notes"},
                           {"publishedAt", "2026-01-01T00:00:00Z"}};
  const Json newRelease = {{"availableVersion", "1.3.0"},
                           {"releaseName", "Brevault 1.3.0"},
                           {"releaseNotes", "Faster flashing."},
                           {"publishedAt", "2026-12-01T10:20:30+02:00"}};
  const Json oldError = {{"errorStage", "download"}, {"error", "boom"}};
  auto expect = [](std::initializer_list<Json> parts) {
    Json all = Json::object();
    for (const Json& part : parts) all.update(part);
    return all;
  };
  struct Case {
    const char* name;
    UpdateNotification notification;
    Json expected;  // the status fields after the change, besides currentVersion and canRestart
  };
  const Case cases[] = {
      {"check started",
       {.kind = K::kCheckStarted},
       expect({{{"state", "checking"},
                {"downloadedBytes", 300},
                {"totalBytes", 900},
                {"progress", 33}},
               oldRelease})},
      {"no update",
       {.kind = K::kNoUpdate},
       expect({{{"state", "up-to-date"},
                {"downloadedBytes", 0},
                {"totalBytes", 0},
                {"progress", 0}}})},
      {"update available",
       {.kind = K::kUpdateAvailable, .release = Release()},
       expect(
           {{{"state", "available"}, {"downloadedBytes", 0}, {"totalBytes", 1000}, {"progress", 0}},
            newRelease})},
      {"update available without a release is ignored",
       {.kind = K::kUpdateAvailable},
       expect({{{"state", "downloading"},
                {"downloadedBytes", 300},
                {"totalBytes", 900},
                {"progress", 33}},
               oldRelease,
               oldError})},
      {"download started",
       {.kind = K::kDownloadStarted, .release = Release()},
       expect({{{"state", "downloading"},
                {"downloadedBytes", 300},
                {"totalBytes", 1000},
                {"progress", 33}},
               newRelease,
               oldError})},
      {"download progress 512 of 1000",
       {.kind = K::kDownloadProgress, .progress = DownloadProgress{512, 1000}},
       expect({{{"state", "downloading"},
                {"downloadedBytes", 512},
                {"totalBytes", 1000},
                {"progress", 51}},
               oldRelease,
               oldError})},
      {"download progress with a total of 0",
       {.kind = K::kDownloadProgress, .progress = DownloadProgress{512, 0}},
       expect({{{"state", "downloading"},
                {"downloadedBytes", 512},
                {"totalBytes", 0},
                {"progress", 0}},
               oldRelease,
               oldError})},
      {"download progress past the total",
       {.kind = K::kDownloadProgress, .progress = DownloadProgress{1200, 1000}},
       expect({{{"state", "downloading"},
                {"downloadedBytes", 1200},
                {"totalBytes", 1000},
                {"progress", 100}},
               oldRelease,
               oldError})},
      {"verifying",
       {.kind = K::kVerifying, .release = Release()},
       expect({{{"state", "verifying"},
                {"downloadedBytes", 300},
                {"totalBytes", 900},
                {"progress", 33}},
               oldRelease,
               {{"availableVersion", "1.3.0"}},
               oldError})},
      {"installing",
       {.kind = K::kInstalling},
       expect({{{"state", "installing"},
                {"downloadedBytes", 300},
                {"totalBytes", 900},
                {"progress", 33}},
               oldRelease,
               oldError})},
      {"update ready",
       {.kind = K::kUpdateReady, .release = Release()},
       expect(
           {{{"state", "ready"}, {"downloadedBytes", 300}, {"totalBytes", 1000}, {"progress", 100}},
            newRelease})},
      {"error",
       {.kind = K::kError, .failure = UpdateFailure{"verify", "signature does not match"}},
       expect({{{"state", "error"},
                {"downloadedBytes", 300},
                {"totalBytes", 900},
                {"progress", 33},
                {"errorStage", "verify"},
                {"error", "signature does not match"}},
               oldRelease})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateStatus status = Busy();
    ApplyUpdateNotification(status, c.notification);
    Json got = status;
    // What the build and the process decide, not the notification.
    for (const char* fixed : {"currentVersion", "canRestart", "canCheck"}) got.erase(fixed);
    EXPECT_EQ(Json::diff(got, c.expected), Json::array()) << got.dump();
  }
}

TEST(UpdateStatusRules, JsonKeepsTheKeyOrderAndLeavesOutEmptyTexts) {
  UpdateStatus idle{.currentVersion = "1.2.0"};
  EXPECT_EQ(Json(idle).dump(),
            R"({"currentVersion":"1.2.0","state":"idle","downloadedBytes":0,"totalBytes":0,)"
            R"("progress":0,"canRestart":false,"canCheck":false})");
  UpdateStatus full = Busy();
  full.canRestart = true;
  full.busyReason = "A: B";
  full.cannotCheckReason = "no feed";
  const Json json = full;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "currentVersion", "state", "availableVersion", "releaseName", "releaseNotes",
                      "publishedAt", "downloadedBytes", "totalBytes", "progress", "errorStage",
                      "error", "canRestart", "busyReason", "canCheck", "cannotCheckReason"}));
}

}  // namespace
}  // namespace brevault
