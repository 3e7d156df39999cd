// The ISO workspace, data root/iso: at most one imported ISO, and after extraction the files the
// rest of the system needs (install image, boot image, boot files). Paths, the prepared check and
// the small file and tool operations the workspace steps share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brevault {

struct App;

// Names inside the iso folder.
inline constexpr std::string_view kExtractTempName = "_extract_temp";
inline constexpr std::string_view kMsuRecordName = "msu-injection.json";
// What GetImportedIso answers when only a prepared workspace is there.
inline constexpr std::string_view kExtractedMarker = "extracted";

// The iso folder, created when missing ("failed to create iso directory: %w").
Result<std::filesystem::path> IsoDirectory();

std::filesystem::path SourcesDir(const std::filesystem::path& isoDir);
std::filesystem::path InstallWimPath(const std::filesystem::path& isoDir);
std::filesystem::path InstallFullWimPath(const std::filesystem::path& isoDir);
std::filesystem::path InstallWimTempPath(const std::filesystem::path& isoDir);  // install.wim.tmp
std::filesystem::path BootWimPath(const std::filesystem::path& isoDir);
std::filesystem::path ExtractTempDir(const std::filesystem::path& isoDir);

// Prepared: any of msu-injection.json, sources/install.wim or sources/install_full.wim exists.
// An inspection error other than "does not exist": "failed to inspect prepared ISO file %q: %w".
Result<bool> IsWorkspacePrepared(const std::filesystem::path& isoDir);

// One entry of the iso folder, inspected without following links.
struct IsoDirEntry {
  std::string name;
  bool isDirectory = false;
};

// The iso folder located and listed in name order; errors "failed to locate iso directory: %w"
// and "failed to read iso directory: %w".
struct IsoDirListing {
  std::filesystem::path dir;
  std::vector<IsoDirEntry> entries;
};
Result<IsoDirListing> ListIsoDirectory();

// A file name whose lower-cased form ends in ".iso".
bool IsIsoFileName(std::string_view name);

// The imported ISO's name, "extracted" for a prepared workspace, or empty.
Result<std::string> GetImportedIso(App& app);

// Removes one file (or empty folder) without following links; a missing one counts as removed.
Status RemoveIfPresent(const std::filesystem::path& path);

// Clears the read-only mark of a file so it can be replaced (what "attrib -R" does on Windows).
// The outcome is ignored by every caller, so nothing is returned.
void ClearReadOnly(const std::filesystem::path& path);

}  // namespace brevault
