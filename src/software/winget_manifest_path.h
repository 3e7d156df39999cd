// The manifest path: the folder of one package version in the public winget manifest
// repository, from which its web page, its installer manifest's address and its download folder
// are all derived.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

inline constexpr std::string_view kWingetManifestBrowseBase =
    "https://github.com/microsoft/winget-pkgs/tree/master/manifests/";
inline constexpr std::string_view kWingetManifestRawBase =
    "https://raw.githubusercontent.com/microsoft/winget-pkgs/refs/heads/master/manifests/";

// Letters, digits and "-._~$&+:=@" stay; every other byte becomes "%XX" (upper-case hex).
std::string escapeUrlPathSegment(std::string_view segment);
// Decodes every "%XX"; a "%" without two hex digits fails with `invalid URL escape "%zz"`.
Result<std::string> unescapeUrlPathSegment(std::string_view segment);

// "c/Contoso/App/1.0" for ("Contoso.App", "1.0"); "" when the identifier has fewer than two
// parts, an empty part or a slash, or the version is empty, ".", "..", "unknown", holds a slash
// or a control character.
std::string wingetManifestPath(std::string_view packageId, std::string_view version);

// The browse base, the manifest path and "/"; "" without a manifest path.
std::string wingetManifestBrowseURL(std::string_view packageId, std::string_view version);

// `rawBase`, the manifest path, "/", the escaped identifier and ".installer.yaml"; "" without a
// manifest path.
std::string wingetInstallerManifestRawURL(std::string_view rawBase, std::string_view packageId,
                                          std::string_view version);

// The manifest path without its first segment: the package version folder below "Softwares"
// ("Contoso/App/1.0"), "/"-separated; "" without a manifest path.
std::string softwarePackageVersionFolder(std::string_view packageId, std::string_view version);

}  // namespace brevault
