/*
 * Tests that filter patterns such as "*.iso;*.img" become fnmatch globs that match names in either
 * letter case. Each ASCII letter outside a bracket set becomes a two-letter set, while existing
 * sets, escapes and non-ASCII bytes stay as written. The pattern list is split on semicolons, and
 * blank items are dropped. The second test passes each glob to fnmatch with no flags and counts a
 * name as matched when any one glob matches it.
 */
#include "shell/file_filter_patterns.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

namespace brevault {
namespace {

TEST(WindowFilePatterns, GlobMatchesEitherCase) {
  struct Case {
    const char* pattern;
    const char* glob;
  };
  const Case cases[] = {
      {"*.iso", "*.[iI][sS][oO]"},
      {"*.MSU", "*.[mM][sS][uU]"},
      {"*", "*"},
      {"setup?.ps1", "[sS][eE][tT][uU][pP]?.[pP][sS]1"},
      {"*.[ch]", "*.[ch]"},     // an existing set stays as written
      {"[]a]*", "[]a]*"},       // "]" first in a set is part of it
      {"[!]x]y", "[!]x][yY]"},  // also after "!"
      {"a[b", "[aA]\\[[bB]"},   // an unclosed "[" is a plain character
      {"\\*x", "\\*[xX]"},      // an escaped character stays escaped
      {"données.txt", "[dD][oO][nN][nN]\xC3\xA9[eE][sS].[tT][xX][tT]"},  // only ASCII letters widen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaseInsensitiveGlob(c.pattern), c.glob) << c.pattern;
  }
}

TEST(WindowFilePatterns, GlobsMatchNamesLikeWindowsDoes) {
  struct Case {
    const char* patterns;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.iso", "Win11_23H2.ISO", true},
      {"*.iso", "win.iso", true},
      {"*.iso", "win.iso.part", false},
      {"*.iso", "win.img", false},
      {"*.msu;*.cab", "KB5034441.CAB", true},
      {"*.msu;*.cab", "update.Msu", true},
      {"*.msu;*.cab", "update.exe", false},
      {"a[b", "A[B", true},
      {"a[b", "ab", false},
  };
  for (const Case& c : cases) {
    bool matched = false;
    for (const std::string& glob : FilterGlobs(c.patterns)) {
      // fnmatch returns 0 on a match; "win.iso.part" fails because each glob must end with the
      // extension itself.
      matched = matched || fnmatch(glob.c_str(), c.name, 0) == 0;
    }
    EXPECT_EQ(matched, c.matches) << c.patterns << " " << c.name;
  }
}

TEST(WindowFilePatterns, PatternListIsSplitAndTrimmed) {
  EXPECT_EQ(FilterGlobs("*.iso;*.img"),
            (std::vector<std::string>{"*.[iI][sS][oO]", "*.[iI][mM][gG]"}));
  EXPECT_EQ(FilterGlobs(" *.cab ; ;*.inf;"),
            (std::vector<std::string>{"*.[cC][aA][bB]", "*.[iI][nN][fF]"}));
  EXPECT_TRUE(FilterGlobs("").empty());
  EXPECT_TRUE(FilterGlobs(" ; ").empty());
}

}  // namespace
}  // namespace brevault
