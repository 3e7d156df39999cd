/*
 * Builds the graph of packages a download needs, starting from the requested package and following
 * winget dependencies. GraphResolver::Resolve fetches each package's installer manifest, selects
 * an installer and its file name, then resolves each dependency of that installer recursively,
 * keeping one node per package ID. Dependency versions come from resolveSoftwareDependency and are
 * cached in the graph by ID and minimum version. visitingPackageIDs holds the current path to
 * catch cycles, and both depth and node count are bounded. A node enters orderedNodes only after
 * all its dependencies, so dependencies come before the packages that need them and the root comes
 * last.
 */
#include "software/software_download_graph.h"

#include <fmt/format.h>

#include "app/app.h"
#include "common/text.h"
#include "software/software_download_client.h"
#include "software/software_download_names.h"
#include "software/winget.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

// ID and minimum version are trimmed and joined with a NUL so that distinct pairs cannot collide.
// Without it, ("ab","c") and ("a","bc") would both give "abc".
std::string ResolutionKey(std::string_view id, std::string_view minimumVersion) {
  std::string key(TrimSpace(id));
  key += '\0';
  key += TrimSpace(minimumVersion);
  return key;
}

Result<softwareDownloadDependencyResolution> resolveSoftwareDependency(
    App& app, const std::string& id, const std::string& minimumVersion) {
  // The catalog lookup is required only when no minimum version is given. With a minimum, that
  // minimum is used as the exact version, and a failed lookup just leaves the name as the ID and
  // the publisher and URLs empty.
  Result<SoftwareSearchResult> details = GetSoftwareDetails(app, id);
  if (minimumVersion.empty() && !details) {
    return Fail(fmt::format("failed to resolve the latest version of dependency {}", Quote(id)),
                details.error());
  }
  std::string version =
      minimumVersion.empty() ? std::string(TrimSpace(details->version)) : minimumVersion;
  // The fixed version "0.0.0" tests the ID alone, so an invalid ID and an invalid version get
  // different messages.
  if (wingetManifestPath(id, "0.0.0").empty()) {
    return Fail(fmt::format("dependency package ID {} is not valid", Quote(id)));
  }
  if (wingetManifestPath(id, version).empty()) {
    return Fail(fmt::format("dependency {} does not have a valid exact version", Quote(id)));
  }
  if (Status storable = checkSoftwareDownloadStorable(id, version); !storable) {
    return Fail(fmt::format("dependency {}", Quote(id)), storable.error());
  }
  softwareDownloadDependencyResolution resolution{id, id, version, minimumVersion, {}};
  resolution.metadata.SourceUrl = wingetManifestBrowseURL(id, version);
  if (details) {
    if (std::string_view name = TrimSpace(details->name); !name.empty()) {
      resolution.name = std::string(name);
    }
    resolution.metadata.Publisher = details->publisher;
    resolution.metadata.SiteUrl = details->siteUrl;
    resolution.metadata.LicenseUrl = details->licenseUrl;
  }
  return resolution;
}

class GraphResolver {
 public:
  GraphResolver(App& app, softwareDownloadGraph& graph) : app_(app), graph_(graph) {}

  Result<softwareDownloadNode*> Resolve(softwareDownloadNode candidate, int depth);

 private:
  Result<softwareDownloadNode*> Existing(const softwareDownloadNode& candidate);
  Result<std::vector<wingetPackageDependency>> FetchAndChoose(softwareDownloadNode& node);
  Status ResolveDependencies(softwareDownloadNode& node,
                             const std::vector<wingetPackageDependency>& dependencies, int depth);

  App& app_;
  softwareDownloadGraph& graph_;
};

Result<softwareDownloadNode*> GraphResolver::Existing(const softwareDownloadNode& candidate) {
  // Called only when the ID is already in the map, so at() finds it. A package reached along two
  // paths must agree on version and minimum version; then both parents point at the one node.
  softwareDownloadNode& existing = *graph_.nodesByPackageID.at(candidate.packageID);
  if (existing.version != candidate.version) {
    return Fail(fmt::format("dependency package {} is requested at conflicting versions {} and {}",
                            Quote(candidate.packageID), Quote(existing.version),
                            Quote(candidate.version)));
  }
  if (existing.minimumVersion != candidate.minimumVersion) {
    return Fail(fmt::format(
        "dependency package {} is requested with conflicting minimum versions {} and {}",
        Quote(candidate.packageID), Quote(existing.minimumVersion),
        Quote(candidate.minimumVersion)));
  }
  return &existing;
}

Result<std::vector<wingetPackageDependency>> GraphResolver::FetchAndChoose(
    softwareDownloadNode& node) {
  std::string url = wingetInstallerManifestRawURL(app_.software.downloadSettings.manifestRawBase,
                                                  node.packageID, node.version);
  Result<FetchedWingetManifest> fetched =
      fetchWingetInstallerManifest(app_.software.downloadSettings, url);
  if (!fetched) return Fail(fetched.error());
  node.rawManifest = std::move(fetched->raw);
  Result<wingetInstallerEntry> installer = selectBestInstaller(fetched->manifest);
  if (!installer) return Fail(installer.error());
  node.installer = *installer;
  // Known before the first installer is written, so a name that cannot be stored stops the
  // whole download up front.
  Result<std::string> fileName =
      installerFileNameFromURL(std::string(TrimSpace(installer->InstallerUrl)));
  if (!fileName) return Fail(fileName.error());
  node.installerFileName = *fileName;
  // Only the dependencies attached to the chosen installer are followed.
  return dependenciesForSelectedInstaller(fetched->manifest, *installer);
}

Status GraphResolver::ResolveDependencies(softwareDownloadNode& node,
                                          const std::vector<wingetPackageDependency>& dependencies,
                                          int depth) {
  for (const wingetPackageDependency& dependency : dependencies) {
    // Parents asking for the same ID and minimum version share one catalog lookup through this
    // cache.
    std::string key = ResolutionKey(dependency.PackageIdentifier, dependency.MinimumVersion);
    auto known = graph_.dependencyResolutions.find(key);
    if (known == graph_.dependencyResolutions.end()) {
      Result<softwareDownloadDependencyResolution> resolved =
          resolveSoftwareDependency(app_, dependency.PackageIdentifier, dependency.MinimumVersion);
      if (!resolved) return Fail(resolved.error());
      known = graph_.dependencyResolutions.emplace(key, std::move(*resolved)).first;
    }
    const softwareDownloadDependencyResolution& resolution = known->second;
    softwareDownloadNode candidate{.packageID = resolution.packageID,
                                   .name = resolution.name,
                                   .version = resolution.version,
                                   .minimumVersion = resolution.minimumVersion,
                                   .metadata = resolution.metadata};
    Result<softwareDownloadNode*> child = Resolve(std::move(candidate), depth + 1);
    // Each enclosing level adds its own dependency prefix, so a deep failure names the whole chain
    // of packages down to it.
    if (!child) {
      return Fail(fmt::format("dependency {}", Quote(dependency.PackageIdentifier)), child.error());
    }
    node.dependencies.push_back(*child);
  }
  return Ok();
}

Result<softwareDownloadNode*> GraphResolver::Resolve(softwareDownloadNode candidate, int depth) {
  const std::string id = candidate.packageID;
  // Checked before the map lookup. A package on the current path is already in nodesByPackageID,
  // so testing the map first would reuse it instead of reporting the cycle.
  if (graph_.visitingPackageIDs.contains(id)) {
    return Fail(fmt::format("dependency cycle detected at package {}", Quote(id)));
  }
  if (graph_.nodesByPackageID.contains(id)) return Existing(candidate);
  // Depths 0 through kMaxDependencyDepth are allowed, and the root is depth 0.
  if (depth > kMaxDependencyDepth) {
    return Fail(fmt::format("dependency graph exceeds the maximum depth of {} at package {}",
                            kMaxDependencyDepth, Quote(id)));
  }
  // Counted before insertion, so the graph never exceeds kMaxDownloadGraphNodes nodes; a reused
  // package does not count again.
  if (graph_.nodesByPackageID.size() >= kMaxDownloadGraphNodes) {
    return Fail(
        fmt::format("dependency graph exceeds the maximum of {} packages", kMaxDownloadGraphNodes));
  }
  // The node is inserted before its dependencies so that any later path reaching this ID finds it.
  // unique_ptr keeps its address stable for the parents' pointers.
  softwareDownloadNode* node =
      graph_.nodesByPackageID
          .emplace(id, std::make_unique<softwareDownloadNode>(std::move(candidate)))
          .first->second.get();
  graph_.visitingPackageIDs.insert(id);
  // Unmark takes the ID off the current path on every return, failures included.
  struct Unmark {
    softwareDownloadGraph& graph;
    std::string id;
    ~Unmark() { graph.visitingPackageIDs.erase(id); }
  } unmark{graph_, id};

  Result<std::vector<wingetPackageDependency>> dependencies = FetchAndChoose(*node);
  if (!dependencies) return Fail(dependencies.error());
  if (Status resolved = ResolveDependencies(*node, *dependencies, depth); !resolved) {
    return Fail(resolved.error());
  }
  // Appended only after every dependency has been resolved, which gives a post-order.
  graph_.orderedNodes.push_back(node);
  return node;
}

}  // namespace

Result<std::unique_ptr<softwareDownloadGraph>> resolveSoftwareDownloadGraph(
    App& app, const std::string& packageId, const std::string& name, const std::string& version,
    const downloadedSoftwareMetadata& metadata) {
  auto graph = std::make_unique<softwareDownloadGraph>();
  GraphResolver resolver(app, *graph);
  // The root starts at depth 0 with the caller's name and metadata, and with no minimum version.
  Result<softwareDownloadNode*> root = resolver.Resolve(
      {.packageID = packageId, .name = name, .version = version, .metadata = metadata}, 0);
  if (!root) return Fail(root.error());
  graph->root = *root;
  return graph;
}

}  // namespace brevault
