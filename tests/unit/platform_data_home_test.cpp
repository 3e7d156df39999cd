/*
 * Tests how the data and cache homes are resolved from HomeSources, which holds home, fallback and
 * an optional XDG value. The XDG value is used when it is absolute after a leading %USERPROFILE%
 * is replaced by home; otherwise the fallback is tried under the same rule, and otherwise the
 * result is empty. Further tests cover reading the sources from the environment, the once-decided
 * DataHome and CacheHome with their test overrides, and the replaceable admin check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/admin.h"
#include "platform/data_home.h"
#include "support/scoped_env.h"

namespace brevault::platform {
namespace {

// sources are in field order home, fallback, xdg.
struct HomeCase {
  const char* name;
  HomeSources sources;
  std::string expected;
};

class PlatformDataHomeTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(PlatformDataHomeTest, ResolvesLikeTheRulesSay) {
  EXPECT_EQ(ResolveHome(GetParam().sources), GetParam().expected);
}

// Worked cases: "%USERPROFILE%/Data" with home "/home/u" gives "/home/u/Data". With an empty home
// the same value stays relative, so it is skipped for "/fallback". The marker is replaced only at
// the start, and when nothing is absolute the result is "".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformDataHomeTest,
    ::testing::Values(
        HomeCase{"AbsoluteXdgWins", {"/home/u", "/home/u/.local/share", "/data"}, "/data"},
        HomeCase{"UnsetXdgFallsBack",
                 {"/home/u", "/home/u/.local/share", std::nullopt},
                 "/home/u/.local/share"},
        HomeCase{"RelativeXdgIgnored",
                 {"/home/u", "/home/u/.local/share", "rel/data"},
                 "/home/u/.local/share"},
        HomeCase{"EmptyXdgIgnored", {"/home/u", "/home/u/.cache", ""}, "/home/u/.cache"},
        HomeCase{"ProfileMarkerJoined",
                 {"/home/u", "/home/u/.local/share", "%USERPROFILE%/Data"},
                 "/home/u/Data"},
        HomeCase{"ProfileMarkerAlone", {"/home/u", "/x", "%USERPROFILE%"}, "/home/u"},
        HomeCase{"MarkerOnlyWhenLeading",
                 {"/home/u", "/home/u/.local/share", "/srv/%USERPROFILE%"},
                 "/srv/%USERPROFILE%"},
        HomeCase{
            "MarkerWithoutHomeIsRelative", {"", "/fallback", "%USERPROFILE%/Data"}, "/fallback"},
        HomeCase{"MarkerInFallback",
                 {"/home/u", "%USERPROFILE%/.cache", std::nullopt},
                 "/home/u/.cache"},
        HomeCase{"NothingAbsoluteIsEmpty", {"", ".local/share", "data"}, ""}),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return info.param.name; });

// ScopedEnv sets a variable for its scope, and nullptr unsets it, which shows up as a nullopt xdg.
// The fallbacks are home plus "/.local/share" for data and home plus "/.cache" for cache.
TEST(PlatformDataHomeSourcesTest, ReadsTheVariablesAndTheFoldersUnderHome) {
  testing::ScopedEnv data("XDG_DATA_HOME", "%USERPROFILE%/d");
  testing::ScopedEnv cache("XDG_CACHE_HOME", nullptr);

  HomeSources dataSources = ReadDataHomeSources();
  ASSERT_FALSE(dataSources.home.empty());
  EXPECT_EQ(dataSources.fallback, dataSources.home + "/.local/share");
  EXPECT_EQ(dataSources.xdg, "%USERPROFILE%/d");
  EXPECT_EQ(ResolveHome(dataSources), dataSources.home + "/d");

  HomeSources cacheSources = ReadCacheHomeSources();
  EXPECT_EQ(cacheSources.fallback, cacheSources.home + "/.cache");
  EXPECT_EQ(cacheSources.xdg, std::nullopt);
}

// DataHome and CacheHome are decided on first call and repeat that value. The overrides replace
// them, and the saved values are put back so later tests see the homes they started with.
TEST(PlatformDataHomeSourcesTest, TestOverridesReplaceTheDecidedHomes) {
  std::string data = DataHome();
  std::string cache = CacheHome();
  EXPECT_EQ(DataHome(), data);  // decided once

  SetDataHomeForTesting("/tmp/brevault-data");
  SetCacheHomeForTesting("/tmp/brevault-cache");
  EXPECT_EQ(DataHome(), "/tmp/brevault-data");
  EXPECT_EQ(CacheHome(), "/tmp/brevault-cache");
  SetDataHomeForTesting(data);
  SetCacheHomeForTesting(cache);
}

// isUserAnAdmin is a replaceable callable whose default is the effective-root check. The test
// swaps in an inverted check and then restores the saved one.
TEST(PlatformAdminTest, SystemCheckIsEffectiveRootAndCanBeReplaced) {
  EXPECT_EQ(IsUserAnAdminSystem(), geteuid() == 0);
  EXPECT_EQ(isUserAnAdmin(), geteuid() == 0);

  auto saved = isUserAnAdmin;
  isUserAnAdmin = [] { return geteuid() != 0; };
  EXPECT_EQ(isUserAnAdmin(), geteuid() != 0);
  isUserAnAdmin = saved;
}

}  // namespace
}  // namespace brevault::platform
