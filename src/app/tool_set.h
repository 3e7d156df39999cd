// The carried tool set: six files written to data root/tools/sets/<id>, verified byte for byte
// before anything runs from there, rebuilt when damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"

namespace brevault {

// One carried file (`embeddedToolFile`). The bytes are referred to, never copied.
struct EmbeddedToolFile {
  std::string name;
  std::span<const unsigned char> data;
};

struct ToolManifestFile {
  std::string name;
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

struct ToolManifest {
  std::string toolSetId;
  std::vector<ToolManifestFile> files;
};

// The six carried files sorted by name, or the read error of a missing one.
Result<std::vector<EmbeddedToolFile>> ReadEmbeddedToolFiles();

// Manifest entries in the files' order and the tool-set id over name, NUL and raw digest.
ToolManifest BuildToolManifest(const std::vector<EmbeddedToolFile>& sortedFiles);
std::string SerializeToolManifest(const ToolManifest& manifest);
Result<ToolManifest> ParseToolManifest(std::string_view text);

// Checks `folder` against the expected manifest; the first failure is returned.
Status ValidateToolSetFolder(const std::filesystem::path& folder, const ToolManifest& expected);

// Full preparation (`getSevenZipToolsDir`): validates and, if needed, rebuilds the folder.
Result<std::filesystem::path> PrepareToolSet();
// The folder confirmed for the current data home, without touching the disk once confirmed.
Result<std::filesystem::path> CachedToolSetDir();

Result<std::filesystem::path> SevenZipPath();
Result<std::filesystem::path> WimlibPath();
Result<std::filesystem::path> DeployerPath();
Result<std::filesystem::path> WorkerPath();

// The process-wide tool-set lock (tried by the busy table).
std::mutex& ToolSetMutex();

// Tests replace the carried files and clear the cache.
using EmbeddedToolSource = std::function<Result<std::vector<EmbeddedToolFile>>()>;
void SetEmbeddedToolSourceForTesting(EmbeddedToolSource source);
void ResetToolSetCacheForTesting();

}  // namespace brevault
