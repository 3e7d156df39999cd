/*
 * Parses a winget installer manifest from YAML into plain structs, picks the installer to download
 * and settles which package dependencies come with it. The parsed manifest goes to
 * selectBestInstaller, and the chosen entry goes with the manifest to
 * dependenciesForSelectedInstaller. A missing or wrongly typed key reads as an empty value rather
 * than a failure. Dependency identifiers and minimum versions are checked with wingetManifestPath,
 * so a dependency passes only if the same path rules could locate it.
 */
#include "software/winget_installer_manifest.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <map>

#include "common/text.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

// Gives "" both when the key is absent and when it holds a mapping or sequence, so a wrongly
// shaped value looks the same as an empty one.
std::string ScalarAt(const YAML::Node& node, const char* key) {
  YAML::Node value = node[key];
  if (!value || !value.IsScalar()) return "";
  return value.as<std::string>();
}

// nullopt only when there is no "Dependencies" mapping; a mapping without a usable
// "PackageDependencies" sequence still gives a present, empty list, and an installer with that
// overrides the manifest-level list.
std::optional<wingetInstallerDependencies> DependenciesAt(const YAML::Node& node) {
  YAML::Node value = node["Dependencies"];
  if (!value || !value.IsMap()) return std::nullopt;
  wingetInstallerDependencies dependencies;
  YAML::Node packages = value["PackageDependencies"];
  if (packages && packages.IsSequence()) {
    for (const YAML::Node& entry : packages) {
      // A dependency entry that is not a mapping is dropped without failing the parse.
      if (!entry.IsMap()) continue;
      dependencies.PackageDependencies.push_back(
          {ScalarAt(entry, "PackageIdentifier"), ScalarAt(entry, "MinimumVersion")});
    }
  }
  return dependencies;
}

bool MachineOrUnknownScope(std::string_view scope) {
  std::string lower = ToLowerAscii(TrimSpace(scope));
  return lower.empty() || lower == "machine" || lower == "unknown";
}

}  // namespace

Result<wingetInstallerManifest> parseWingetInstallerManifest(std::string_view yaml) {
  try {
    YAML::Node root = YAML::Load(std::string(yaml));
    wingetInstallerManifest manifest;
    // An empty document loads as null and gives an empty manifest, not a failure;
    // selectBestInstaller then fails on it.
    if (!root || root.IsNull()) return manifest;
    if (!root.IsMap()) return Fail("the manifest is not a mapping");
    manifest.Dependencies = DependenciesAt(root);
    YAML::Node installers = root["Installers"];
    if (installers && installers.IsSequence()) {
      for (const YAML::Node& node : installers) {
        if (!node.IsMap()) continue;
        manifest.Installers.push_back({ScalarAt(node, "Architecture"), ScalarAt(node, "Scope"),
                                       ScalarAt(node, "InstallerUrl"),
                                       ScalarAt(node, "InstallerSha256"), DependenciesAt(node)});
      }
    }
    return manifest;
  } catch (const YAML::Exception& failure) {
    // yaml-cpp reports syntax errors by throwing, so the exception text becomes the failure
    // message.
    return Fail(failure.what());
  }
}

// Document order decides: the first entry that is x64 (trimmed, any case), has a non-blank URL and
// has an empty, "machine" or "unknown" scope wins, even if a later one fits too.
Result<wingetInstallerEntry> selectBestInstaller(const wingetInstallerManifest& manifest) {
  for (const wingetInstallerEntry& installer : manifest.Installers) {
    if (EqualsIgnoreCase(TrimSpace(installer.Architecture), "x64") &&
        !TrimSpace(installer.InstallerUrl).empty() && MachineOrUnknownScope(installer.Scope)) {
      return installer;
    }
  }
  return Fail("no x64 installer with machine or unknown scope found in the winget manifest");
}

Result<std::vector<wingetPackageDependency>> dependenciesForSelectedInstaller(
    const wingetInstallerManifest& manifest, const wingetInstallerEntry& installer) {
  // Chosen by presence, not by content: an installer whose Dependencies is present but empty hides
  // the manifest-level list entirely.
  const std::optional<wingetInstallerDependencies>& declared =
      installer.Dependencies ? installer.Dependencies : manifest.Dependencies;
  std::vector<wingetPackageDependency> result;
  if (!declared) return result;
  std::map<std::string, std::string> seen;
  for (const wingetPackageDependency& entry : declared->PackageDependencies) {
    std::string id(TrimSpace(entry.PackageIdentifier));
    std::string minimum(TrimSpace(entry.MinimumVersion));
    if (id.empty()) return Fail("winget package dependency has no package identifier");
    // "0.0.0" always passes the version check, so an empty path can only come from the identifier,
    // e.g. "Contoso" (one part) or "Contoso..App" (an empty part).
    if (wingetManifestPath(id, "0.0.0").empty()) {
      return Fail(fmt::format("dependency package ID {} is not valid", Quote(id)));
    }
    if (!minimum.empty() && wingetManifestPath(id, minimum).empty()) {
      return Fail(
          fmt::format("dependency {} has invalid minimum version {}", Quote(id), Quote(minimum)));
    }
    // Duplicates keep the first position: "A" at "1.0" twice gives one entry, while "A" at "1.0"
    // and at "2.0", or at "" and "1.0", fails as a conflict.
    auto [found, inserted] = seen.emplace(id, minimum);
    if (!inserted) {
      if (found->second == minimum) continue;
      return Fail(
          fmt::format("dependency {} is declared with conflicting minimum versions {} and {}",
                      Quote(id), Quote(found->second), Quote(minimum)));
    }
    result.push_back({id, minimum});
  }
  return result;
}

}  // namespace brevault
