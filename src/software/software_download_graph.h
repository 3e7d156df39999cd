// The packages one download brings in: the requested package and, from the installer
// manifests, every package it depends on, each at one exact version, in download order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/error.h"
#include "software/downloaded_records.h"
#include "software/winget_installer_manifest.h"

namespace brevault {

struct App;

struct downloadedSoftwareMetadata {
  std::string Publisher{};
  std::string SiteUrl{};
  std::string SourceUrl{};
  std::string LicenseUrl{};
};

struct softwareDownloadNode {
  std::string packageID{};
  std::string name{};
  std::string version{};
  std::string minimumVersion{};
  downloadedSoftwareMetadata metadata{};
  std::string rawManifest{};
  wingetInstallerEntry installer{};
  std::string installerFileName{};  // from the installer's address, checked before any write
  std::vector<softwareDownloadNode*> dependencies{};  // owned by the graph, may be shared
  std::optional<DownloadedSoftwareRecord> record{};
};

struct softwareDownloadDependencyResolution {
  std::string packageID{};
  std::string name{};
  std::string version{};
  std::string minimumVersion{};
  downloadedSoftwareMetadata metadata{};
};

struct softwareDownloadGraph {
  softwareDownloadNode* root = nullptr;
  std::vector<softwareDownloadNode*> orderedNodes{};  // dependencies first, the root last
  std::map<std::string, std::unique_ptr<softwareDownloadNode>> nodesByPackageID;
  std::set<std::string> visitingPackageIDs;
  std::map<std::string, softwareDownloadDependencyResolution> dependencyResolutions;
};

inline constexpr int kMaxDependencyDepth = 32;
inline constexpr size_t kMaxDownloadGraphNodes = 128;

Result<std::unique_ptr<softwareDownloadGraph>> resolveSoftwareDownloadGraph(
    App& app, const std::string& packageId, const std::string& name, const std::string& version,
    const downloadedSoftwareMetadata& metadata);

}  // namespace brevault
