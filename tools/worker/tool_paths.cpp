/*
 * Decides which filesystem paths the file tools may reach. Relative input is taken against the
 * workspace, links are resolved, and the result is compared lexically with each allowed root,
 * itself resolved, so a link leading out fails the check. Writing first checks the nearest
 * existing folder, creates missing folders, checks again on the fully resolved target, and refuses
 * a link whose target is missing.
 */
#include "tool_paths.h"

#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::worker {

namespace {

namespace fs = std::filesystem;

bool Inside(const fs::path& path, const fs::path& root) {
  // E.g. root C:\w with path C:\w\a\b gives a\b, inside; C:\x gives ..\x, outside; different root
  // names give an empty result, also outside.
  fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

bool SameOrInside(const fs::path& path, const fs::path& root) {
  return path.lexically_normal() == root.lexically_normal() || Inside(path, root);
}

fs::path Absolute(const WorkerSettings& settings, const std::string& path) {
  // Spaces around the input are trimmed before the path is built.
  fs::path given(std::string(TrimSpace(path)));
  return given.is_absolute() ? given : settings.workspaceDir / given;
}

// The root with its links resolved; a root that does not exist yet stays as written.
fs::path ResolvedRoot(const fs::path& root) {
  Result<fs::path> resolved = platform::ResolveLinks(root);
  return resolved ? *resolved : root;
}

// The nearest folder of `path` that exists, with its links resolved.
Result<fs::path> ExistingAncestor(fs::path path) {
  while (true) {
    Result<fs::path> resolved = platform::ResolveLinks(path);
    // Stops on success, on any error other than not-found, or when no parent is left; otherwise
    // climbs one level.
    if (resolved || !IsNotExist(resolved.error()) || !path.has_relative_path()) return resolved;
    path = path.parent_path();
  }
}

}  // namespace

Result<fs::path> ReadablePath(const WorkerSettings& settings, const std::string& path) {
  if (TrimSpace(path).empty()) return Fail("path cannot be empty");
  Result<fs::path> resolved = platform::ResolveLinks(Absolute(settings, path));
  if (!resolved) return Fail("failed to find " + Quote(path), resolved.error());
  for (const fs::path& root :
       {settings.workspaceDir, settings.templatesDir, settings.SkillsDir()}) {
    // The first allowed root that contains the resolved path accepts it.
    if (SameOrInside(*resolved, ResolvedRoot(root))) return resolved;
  }
  return Fail(Quote(path) + " is outside the workspace, the templates and the skills");
}

bool InTemplatesFolder(const WorkerSettings& settings, const fs::path& resolved) {
  return SameOrInside(resolved, ResolvedRoot(settings.templatesDir));
}

Result<fs::path> WritablePath(const WorkerSettings& settings, const std::string& path) {
  if (TrimSpace(path).empty()) return Fail("path cannot be empty");
  fs::path target = Absolute(settings, path).lexically_normal();
  std::string refusal = Quote(path) + " is outside the workspace";
  // A lexical check comes before anything touches the disk; a path ending in a separator has no
  // file name and is refused.
  if (!Inside(target, settings.workspaceDir) || !target.has_filename()) return Fail(refusal);
  fs::path root = ResolvedRoot(settings.workspaceDir);
  // Checked before MakeDirs, so no folder is created outside the workspace through a link in an
  // existing ancestor.
  Result<fs::path> ancestor = ExistingAncestor(target.parent_path());
  if (!ancestor) return Fail("failed to resolve the folder of " + Quote(path), ancestor.error());
  if (!SameOrInside(*ancestor, root)) return Fail(refusal);
  if (Status made = platform::MakeDirs(target.parent_path()); !made) {
    return Fail("failed to create the folder of " + Quote(path), made.error());
  }
  // The parent is resolved again now that it exists, so the target is judged by where the folder
  // really lies.
  Result<fs::path> parent = platform::ResolveLinks(target.parent_path());
  if (!parent) return Fail("failed to resolve the folder of " + Quote(path), parent.error());
  fs::path resolved = *parent / target.filename();
  if (Result<fs::path> existing = platform::ResolveLinks(resolved)) {
    resolved = *existing;
  } else if (platform::Lstat(resolved)) {
    // A link whose target is missing: writing through it would create that target, wherever
    // it points.
    return Fail(refusal);
  }
  // The final check on the fully resolved target also covers a file that is itself a link leading
  // out.
  if (!Inside(resolved, root)) return Fail(refusal);
  return resolved;
}

}  // namespace brevault::worker
