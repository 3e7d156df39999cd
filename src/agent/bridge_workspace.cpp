/*
 * Turns a worker-supplied relative path into an absolute file path checked to lie inside the agent
 * workspace. The workspace and the asset are both resolved through links before the containment
 * check, so a link that points outside is caught. Lstat on the resolved path then refuses folders.
 */
#include "agent/bridge_workspace.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/path_rules.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace brevault {

namespace fs = std::filesystem;

Result<fs::path> resolveWorkspaceAssetPath(const fs::path& workspaceDir,
                                           const std::string& assetPath) {
  if (TrimSpace(workspaceDir.string()).empty()) {
    return Fail("agent workspace directory is not configured");
  }
  std::string relative(TrimSpace(assetPath));
  if (relative.empty()) return Fail("workspace asset path cannot be empty");
  // Checked on the trimmed text, before backslashes are turned into '/'.
  if (!IsLocalRelativePath(relative)) {
    return Fail(
        fmt::format("workspace asset path {} must be a relative path inside the agent "
                    "workspace",
                    Quote(assetPath)));
  }
  std::replace(relative.begin(), relative.end(), '\\', '/');

  Result<fs::path> workspace = platform::ResolveLinks(workspaceDir);
  if (!workspace) return Fail("failed to resolve agent workspace directory", workspace.error());
  Result<fs::path> asset = platform::ResolveLinks(*workspace / relative);
  if (!asset) {
    return Fail(fmt::format("workspace asset {} could not be found", Quote(assetPath)),
                asset.error());
  }
  // Both are absolute and free of links, so "inside" is a plain prefix of whole elements.
  std::string prefix = workspace->string();
  // The trailing '/' keeps a sibling such as "/ws-other" from passing as inside "/ws"; the size
  // check refuses the workspace itself.
  if (!prefix.ends_with('/')) prefix += '/';
  if (!asset->string().starts_with(prefix) || asset->string().size() == prefix.size()) {
    return Fail(fmt::format("workspace asset {} escapes the agent workspace", Quote(assetPath)));
  }
  Result<platform::FileInfo> info = platform::Lstat(*asset);
  if (!info) {
    return Fail(fmt::format("failed to inspect workspace asset {}", Quote(assetPath)),
                info.error());
  }
  if (info->kind == platform::FileKind::kDirectory) {
    return Fail(fmt::format("workspace asset {} is a directory; pass individual file paths",
                            Quote(assetPath)));
  }
  return *asset;
}

}  // namespace brevault
