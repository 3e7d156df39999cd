/*
 * Decides whether a package identifier and version can be stored as files below the downloads
 * folder. StorageProblem builds the version folder from the manifest path rules and checks it in
 * order: each folder element, then control characters in the trimmed identifier, then the manifest
 * file name, then that the folder stays inside the base. checkSoftwareDownloadStorable wraps the
 * first problem found into a single error that names the trimmed identifier and version.
 */
#include "software/software_download_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/path_rules.h"
#include "common/text.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

bool HasControlCharacter(std::string_view text) {
  // The cast matters because char may be signed: bytes of multi-byte UTF-8 text would otherwise be
  // negative and counted as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Splits on '/' and also visits the empty element after a trailing slash. For "a/b": "a" (start 0,
// end 1), then "b" (start 2, end 3), then start 4 ends the loop. An empty folder yields one empty
// element.
std::optional<std::string> FolderElementProblem(std::string_view folder) {
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = std::min(folder.find('/', start), folder.size());
    std::string_view element = folder.substr(start, end - start);
    if (element.find(':') != element.npos) return Quote(element) + " holds a colon";
    if (IsReservedDeviceName(element)) return Quote(element) + " is a reserved device name";
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> StorageProblem(std::string_view packageId, std::string_view version) {
  std::string folder = softwarePackageVersionFolder(packageId, version);
  if (std::optional<std::string> problem = FolderElementProblem(folder)) return problem;
  // Only the identifier is checked for control characters, and it is the trimmed form that names
  // the manifest file.
  std::string_view id = TrimSpace(packageId);
  if (HasControlCharacter(id)) return "the identifier holds a control character";
  std::string manifest = std::string(id) + ".installer.yaml";
  if (!IsWindowsFileName(manifest)) return Quote(manifest) + " is not a valid Windows file name";
  if (!EntryInsideBase(folder)) return Quote(folder) + " is not a folder inside it";
  return std::nullopt;
}

}  // namespace

Status checkSoftwareDownloadStorable(std::string_view packageId, std::string_view version) {
  std::optional<std::string> problem = StorageProblem(packageId, version);
  if (!problem) return Ok();
  return Fail(fmt::format(
      "package {} with version {} cannot be stored in the software downloads folder: {}",
      Quote(TrimSpace(packageId)), Quote(TrimSpace(version)), *problem));
}

}  // namespace brevault
