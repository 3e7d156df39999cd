// Removing a downloaded package (its record and its version folders) and showing the folder of
// a completed installer. Every path stays inside "Softwares", whatever a record holds.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "common/error.h"
#include "software/downloaded_records.h"

namespace brevault {

struct App;

// `base` joined with a relative path that names an entry strictly inside it; `label` names the
// path in the errors ("%s is required", "%s %q is outside the software downloads directory").
Result<std::filesystem::path> softwareDownloadRelativePathAbsolute(
    const std::filesystem::path& base, std::string_view relativePath, std::string_view label);

Result<std::filesystem::path> downloadedSoftwareInstallerAbsolutePath(
    const std::filesystem::path& base, const DownloadedSoftwareRecord& record);
Result<std::filesystem::path> softwareDownloadPackageRootAbsolutePath(
    const std::filesystem::path& base, std::string_view packageId);
Result<std::filesystem::path> softwareDownloadPackageVersionAbsolutePath(
    const std::filesystem::path& base, std::string_view packageId, std::string_view version);

// Deletes the version folder and every other version folder of the same package (those holding
// "<id>.installer.yaml"), then the package folder when nothing is left in it. Folders named in
// `keep` (lower-case: another download's installer lies there) stay whatever they hold.
Status removeSoftwareDownloadPackageFiles(const std::filesystem::path& packageFolder,
                                          const std::string& packageId,
                                          const std::filesystem::path& versionFolder,
                                          const std::set<std::string>& keep = {});

// Service methods.
Status DeleteDownloadedSoftware(App& app, const std::string& packageId);
Status OpenDownloadedSoftwareLocation(App& app, const std::string& packageId);

}  // namespace brevault
