// The tool-set manifest: building it from the carried bytes, storing it, and checking a folder.
#include <fmt/format.h>

#include <set>

#include "app/tool_set.h"
#include "common/crypto.h"
#include "common/json.h"
#include "platform/file_digest.h"
#include "platform/file_system.h"

namespace brevault {

// For each file in the given order, the set ID hashes its name, a zero byte and its raw digest, so
// renaming, reordering or changing any file changes the ID. The zero byte keeps a name from
// running into the digest bytes.
ToolManifest BuildToolManifest(const std::vector<EmbeddedToolFile>& sortedFiles) {
  ToolManifest manifest;
  Sha256Hasher setHasher;
  for (const EmbeddedToolFile& file : sortedFiles) {
    Sha256Digest digest = Sha256(file.data);
    manifest.files.push_back(
        {file.name, static_cast<int64_t>(file.data.size()), HexLower(std::span(digest))});
    setHasher.Update(file.name);
    setHasher.Update(std::string_view("\0", 1));
    setHasher.Update(std::span<const unsigned char>(digest));
  }
  Sha256Digest id = setHasher.Final();
  manifest.toolSetId = HexLower(std::span(id));
  return manifest;
}

namespace {

// A linear search; if the expected list has duplicate names, the first one wins.
const ToolManifestFile* FindExpected(const ToolManifest& expected, const std::string& name) {
  for (const ToolManifestFile& file : expected.files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

Status ValidateToolFile(const fs::path& folder, const ToolManifestFile& entry) {
  fs::path path = folder / entry.name;
  // Lstat does not follow links, so a symbolic link in place of a tool fails the regular-file
  // check.
  Result<platform::FileInfo> info = platform::Lstat(path);
  if (!info) return Fail(info.error());
  if (info->kind != platform::FileKind::kRegular) {
    return Fail(fmt::format("tool {} is not a regular file", Quote(entry.name)));
  }
  // The size is compared before hashing, so a truncated or replaced file fails without being read.
  if (static_cast<int64_t>(info->size) != entry.size) {
    return Fail(
        fmt::format("tool {} has size {}, expected {}", Quote(entry.name), info->size, entry.size));
  }
  Result<Sha256Digest> digest = platform::Sha256File(path);
  if (!digest) return Fail(digest.error());
  if (HexLower(std::span(*digest)) != entry.sha256) {
    return Fail(fmt::format("tool {} failed SHA-256 validation", Quote(entry.name)));
  }
  return Ok();
}

}  // namespace

Status ValidateToolSetFolder(const fs::path& folder, const ToolManifest& expected) {
  Result<platform::FileInfo> info = platform::Lstat(folder);
  if (!info) return Fail(info.error());
  if (info->kind != platform::FileKind::kDirectory)
    return Fail("tool set path is not a regular directory");

  Result<std::string> text = platform::ReadFile(folder / "manifest.json");
  if (!text) return Fail(text.error());
  Result<ToolManifest> stored = ParseToolManifest(*text);
  if (!stored) return Fail("invalid tool manifest", stored.error());

  if (stored->toolSetId != expected.toolSetId) {
    return Fail(fmt::format("tool set ID {} does not match expected {}", Quote(stored->toolSetId),
                            Quote(expected.toolSetId)));
  }
  if (stored->files.size() != expected.files.size()) {
    return Fail(fmt::format("tool manifest contains {} files, expected {}", stored->files.size(),
                            expected.files.size()));
  }
  // The stored manifest must match in ID, count and every entry. The seen set rejects a name
  // listed twice, which together with equal counts means each expected file appears exactly once.
  std::set<std::string> seen;
  for (const ToolManifestFile& entry : stored->files) {
    const ToolManifestFile* want = FindExpected(expected, entry.name);
    if (!want || !seen.insert(entry.name).second || want->size != entry.size ||
        want->sha256 != entry.sha256) {
      return Fail(fmt::format("tool manifest entry {} does not match embedded contents",
                              Quote(entry.name)));
    }
    // The file on disk is read and hashed only after its manifest entry matches.
    if (Status valid = ValidateToolFile(folder, entry); !valid) return valid;
  }
  return Ok();
}

}  // namespace brevault
