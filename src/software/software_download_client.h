// The download client shared by manifest fetches and installer transfers: direct connections,
// the fixed limits, streaming to disk with a hash and percent progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "software/software_state.h"
#include "software/winget_installer_manifest.h"

namespace brevault {

inline constexpr int64_t kMaxInstallerBytes = 17'179'869'184;  // 16 GiB
inline constexpr std::chrono::hours kInstallerOverallLimit{4};
inline constexpr size_t kMaxManifestBytes = 1'048'576;

struct FetchedWingetManifest {
  std::string raw;
  wingetInstallerManifest manifest;
};

// GET within 45 seconds, at most 1 MiB of the body read, parsed as YAML.
Result<FetchedWingetManifest> fetchWingetInstallerManifest(const SoftwareDownloadSettings& settings,
                                                           const std::string& url);

// The name the installer is stored under: the last element of the address's path, decoded once
// more, then its last element under Windows rules. A name Windows media cannot hold is refused
// ("installer URL %q has a file name that Windows media cannot hold: %q").
Result<std::string> installerFileNameFromURL(const std::string& url);

struct InstallerTransferLimits {
  int64_t maxBytes = kMaxInstallerBytes;
  std::chrono::milliseconds overall = kInstallerOverallLimit;
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
};

// An installer received into a temporary file of its own beside its final name. Nothing is
// under the final name until Install(); the temporary file is removed when this ends without it.
class ReceivedInstaller {
 public:
  ReceivedInstaller(std::filesystem::path temp, std::filesystem::path destination,
                    std::string sha256);
  ReceivedInstaller(ReceivedInstaller&& other) noexcept;
  ReceivedInstaller& operator=(ReceivedInstaller&&) = delete;
  ~ReceivedInstaller();

  const std::string& sha256() const { return sha256_; }  // lower-case hex
  const std::filesystem::path& temporaryPath() const { return temp_; }
  // Flushes the file to disk and renames it over the final name ("failed to finalize installer
  // file %q: %w").
  Status Install();

 private:
  std::filesystem::path temp_;  // empty once installed or moved from
  std::filesystem::path destination_;
  std::string sha256_;
};

// Streams an https address into a fresh temporary file beside `destination`, hashing it on the
// way; on every failure that file is removed and `destination` is left as it was. `onProgress`
// gets each whole-percent change when the size is known.
Result<ReceivedInstaller> downloadInstallerFileWithLimits(
    const SoftwareDownloadSettings& settings, const std::string& url,
    const std::filesystem::path& destination,
    const std::function<void(int64_t copied, int64_t total)>& onProgress,
    const InstallerTransferLimits& limits);

// "installer hash mismatch: downloaded %s but the manifest declares %s" unless equal without
// regard to case; a blank declared value never matches.
Status verifyInstallerHash(std::string_view computed, std::string_view declared);

// "1m0s", "4h0m0s", "250ms": the duration as the messages print it.
std::string formatDuration(std::chrono::milliseconds duration);

}  // namespace brevault
