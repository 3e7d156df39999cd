// The installer manifest of a winget package version (only the keys downloads use), and the
// choice of the installer and of its dependencies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault {

struct wingetPackageDependency {
  std::string PackageIdentifier;
  std::string MinimumVersion;
};

struct wingetInstallerDependencies {
  std::vector<wingetPackageDependency> PackageDependencies;
};

struct wingetInstallerEntry {
  std::string Architecture;
  std::string Scope;
  std::string InstallerUrl;
  std::string InstallerSha256;
  std::optional<wingetInstallerDependencies> Dependencies;
};

struct wingetInstallerManifest {
  std::optional<wingetInstallerDependencies> Dependencies;
  std::vector<wingetInstallerEntry> Installers;
};

// YAML; keys are case-sensitive and unknown keys are ignored.
Result<wingetInstallerManifest> parseWingetInstallerManifest(std::string_view yaml);

// The first x64 installer with an address and a machine, unknown or absent scope.
Result<wingetInstallerEntry> selectBestInstaller(const wingetInstallerManifest& manifest);

// The installer's own dependencies when it has a mapping for them, else the manifest's; checked
// and without duplicates, in declaration order.
Result<std::vector<wingetPackageDependency>> dependenciesForSelectedInstaller(
    const wingetInstallerManifest& manifest, const wingetInstallerEntry& installer);

}  // namespace brevault
