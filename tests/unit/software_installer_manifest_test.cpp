/*
 * Tests parsing of a winget installer manifest from YAML and the two choices made from it: which
 * installer entry to download and which package dependencies that entry brings. The dependency
 * checks refuse bad or conflicting declarations and fold duplicates into one entry.
 */
#include <gtest/gtest.h>

#include "software/winget_installer_manifest.h"

namespace brevault {
namespace {

// Parse errors are reported as test failures and turn into an empty manifest, so the test body
// still runs.
wingetInstallerManifest Parse(const std::string& yaml) {
  Result<wingetInstallerManifest> manifest = parseWingetInstallerManifest(yaml);
  EXPECT_TRUE(manifest) << manifest.error().message();
  return manifest ? *manifest : wingetInstallerManifest{};
}

// The user-scoped entry, the arm64 entry and the entry with a blank URL are skipped. The first
// remaining x64 entry wins, with architecture compared in any case, even though a machine-scoped
// entry follows it.
TEST(SoftwareInstallerManifest, ChoosesTheFirstX64MachineInstaller) {
  wingetInstallerManifest manifest = Parse(R"(
Installers:
- Architecture: x64
  Scope: user
  InstallerUrl: https://h/user.exe
- Architecture: arm64
  InstallerUrl: https://h/arm.exe
- Architecture: " X64 "
  InstallerUrl: "  "
- Architecture: X64
  InstallerUrl: https://h/any.exe
  InstallerSha256: ABCD
- Architecture: x64
  Scope: machine
  InstallerUrl: https://h/machine.exe
)");
  Result<wingetInstallerEntry> chosen = selectBestInstaller(manifest);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->InstallerUrl, "https://h/any.exe");  // no Scope key is accepted
  EXPECT_EQ(chosen->InstallerSha256, "ABCD");

  EXPECT_EQ(selectBestInstaller(Parse("Installers:\n- Architecture: x86\n  InstallerUrl: u\n"))
                .error()
                .message(),
            "no x64 installer with machine or unknown scope found in the winget manifest");
  // Unbalanced YAML fails at parse time.
  EXPECT_FALSE(parseWingetInstallerManifest("Installers: [").has_value());
}

// An installer's own dependency block, even an empty one, replaces the manifest-level block; an
// installer without one inherits it.
TEST(SoftwareInstallerManifest, InstallerDependenciesHideTheManifestOnes) {
  wingetInstallerManifest manifest = Parse(R"(
Dependencies:
  PackageDependencies:
  - PackageIdentifier: Top.Level
Installers:
- Architecture: x64
  InstallerUrl: https://h/a.exe
  Dependencies:
    PackageDependencies: []
- Architecture: x64
  InstallerUrl: https://h/b.exe
)");
  Result<std::vector<wingetPackageDependency>> own =
      dependenciesForSelectedInstaller(manifest, manifest.Installers[0]);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->empty());
  Result<std::vector<wingetPackageDependency>> inherited =
      dependenciesForSelectedInstaller(manifest, manifest.Installers[1]);
  ASSERT_TRUE(inherited);
  ASSERT_EQ(inherited->size(), 1u);
  EXPECT_EQ((*inherited)[0].PackageIdentifier, "Top.Level");
}

// Each of these is refused with its own message: a dependency without an identifier, a one-part
// identifier, a minimum version that doesn't parse, and one identifier declared with two different
// minimum versions.
TEST(SoftwareInstallerManifest, ChecksDeclaredDependencies) {
  struct Case {
    std::string entries, error;
  } cases[] = {
      {"  - MinimumVersion: 1.0\n", "winget package dependency has no package identifier"},
      {"  - PackageIdentifier: Single\n", "dependency package ID \"Single\" is not valid"},
      {"  - PackageIdentifier: A.B\n    MinimumVersion: unknown\n",
       "dependency \"A.B\" has invalid minimum version \"unknown\""},
      {"  - PackageIdentifier: A.B\n    MinimumVersion: 1.0\n  - PackageIdentifier: A.B\n"
       "    MinimumVersion: 2.0\n",
       "dependency \"A.B\" is declared with conflicting minimum versions \"1.0\" and \"2.0\""},
  };
  for (const Case& c : cases) {
    wingetInstallerManifest manifest = Parse(
        "Installers:\n- Architecture: x64\n  InstallerUrl: u\n"
        "Dependencies:\n  PackageDependencies:\n" +
        c.entries);
    ASSERT_EQ(manifest.Installers.size(), 1u) << c.entries;
    Result<std::vector<wingetPackageDependency>> dependencies =
        dependenciesForSelectedInstaller(manifest, manifest.Installers[0]);
    ASSERT_FALSE(dependencies) << c.entries;
    EXPECT_EQ(dependencies.error().message(), c.error);
  }
  // Identifiers are trimmed before comparison, so ' A.B ' and A.B fold into one entry, and
  // distinct entries keep their declared order.
  wingetInstallerManifest duplicates = Parse(
      "Installers:\n- Architecture: x64\n  InstallerUrl: u\nDependencies:\n"
      "  PackageDependencies:\n  - PackageIdentifier: ' A.B '\n  - PackageIdentifier: A.B\n"
      "  - PackageIdentifier: C.D\n");
  ASSERT_EQ(duplicates.Installers.size(), 1u);
  Result<std::vector<wingetPackageDependency>> kept =
      dependenciesForSelectedInstaller(duplicates, duplicates.Installers[0]);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 2u);
  EXPECT_EQ((*kept)[0].PackageIdentifier, "A.B");
  EXPECT_EQ((*kept)[1].PackageIdentifier, "C.D");
}

}  // namespace
}  // namespace brevault
