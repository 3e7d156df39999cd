/*
 * Fetches winget installer manifests and installer files over HTTP with one set of connection
 * options, and derives the file name an installer is stored under. An installer download first
 * checks the response head with CheckHead, then streams the body through InstallerSink, which
 * writes a temporary file beside the destination, hashes it and counts progress in one pass. A
 * successful transfer yields a ReceivedInstaller that owns the temporary file until Install()
 * syncs it and renames it to its final name. The caller then compares the digest with
 * verifyInstallerHash. Failures become messages that name the status or limit involved.
 */
#include "software/software_download_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "common/crypto.h"
#include "common/log.h"
#include "common/path_rules.h"
#include "common/text.h"
#include "common/url.h"
#include "platform/file_system.h"
#include "platform/file_writer.h"
#include "platform/http_client.h"
#include "platform/ip_address.h"
#include "software/winget_manifest_path.h"

namespace brevault {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kManifestLimit{45};
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0.0.0 Safari/537.36";

// Manifest and installer requests both start from these options, and each caller adds its own
// deadline. With loopback plain HTTP enabled, only addresses that pass the loopback test get
// through allowAddress.
platform::HttpOptions DownloadClientOptions(const SoftwareDownloadSettings& settings) {
  platform::HttpOptions options;
  options.userAgent = kUserAgent;
  options.maxRedirects = 10;
  options.directConnection = true;
  options.extraCaFile = settings.trustedCaFile;
  options.connectTimeout = std::chrono::seconds(30);
  options.headerTimeout = std::chrono::seconds(60);
  if (settings.allowPlainHttpOnLoopback) {
    options.allowPlainHttp = true;
    options.allowAddress = [](const platform::IpAddress& address) { return address.IsLoopback(); };
  }
  return options;
}

// The host must parse as an IP address that is loopback. A host name that does not parse as an
// address gets false, so its URL must use https.
bool IsPlainHttpAllowed(const SoftwareDownloadSettings& settings, const Url& url) {
  if (!settings.allowPlainHttpOnLoopback || url.scheme != "http") return false;
  std::optional<platform::IpAddress> host = platform::ParseIpAddress(url.Hostname());
  return host && host->IsLoopback();
}

// Counts written bytes and reports each whole-percent change of a file of known size.
struct ProgressWriter {
  int64_t totalBytes = 0;
  int64_t copiedBytes = 0;
  int lastPercent = 0;
  std::function<void(int64_t, int64_t)> onProgress;

  // Percent is truncated to an integer. For a 200-byte file, 1 byte is still 0% and 2 bytes first
  // reports 1%. lastPercent starts at 0, so 0% is never reported. With an unknown size (totalBytes
  // 0), bytes are still counted but nothing is reported.
  void Add(int64_t bytes) {
    copiedBytes += bytes;
    if (!onProgress || totalBytes <= 0) return;
    int percent = static_cast<int>(copiedBytes * 100 / totalBytes);
    if (percent == lastPercent) return;
    lastPercent = percent;
    onProgress(copiedBytes, totalBytes);
  }
};

std::string TooLarge(std::string_view detail) {
  return fmt::format("installer exceeds the maximum allowed size: {}", detail);
}

// The destination file while the body arrives: hashed, written and counted in one pass.
class InstallerSink {
 public:
  InstallerSink(std::filesystem::path path, int64_t maxBytes, ProgressWriter& progress)
      : path_(std::move(path)), maxBytes_(maxBytes), progress_(progress) {}
  // Kept apart from construction so the file is created only once the response head has been
  // accepted, or after a success with no body.
  Status Open() {
    if (Status created = file_.Create(path_); !created) {
      return Fail(fmt::format("failed to create installer file {}", Quote(path_.string())),
                  created.error());
    }
    return Ok();
  }

  Status Write(std::string_view data) {
    // Up to one byte past the limit is taken, which proves the limit was passed.
    int64_t room = maxBytes_ + 1 - copied_;
    // With maxBytes 100 and 90 bytes copied, room is 11. A 20-byte chunk is cut to 11, and an
    // 11-byte chunk is kept whole; either way copied_ reaches 101 and the write fails as oversize.
    // A 10-byte chunk ends at 100 and passes.
    bool over = static_cast<int64_t>(data.size()) > room;
    if (over) data = data.substr(0, static_cast<size_t>(room));
    hasher_.Update(data);
    if (Status written = file_.Write(data); !written) return written;
    copied_ += static_cast<int64_t>(data.size());
    progress_.Add(static_cast<int64_t>(data.size()));
    if (over || copied_ > maxBytes_) {
      // The flag lets the caller tell this limit failure apart from an error writing the file
      // itself.
      oversize_ = true;
      return Fail(TooLarge(
          fmt::format("downloaded at least {} bytes, limit is {} bytes", copied_, maxBytes_)));
    }
    return Ok();
  }

  Status Close() {
    if (Status closed = file_.Close(); !closed) {
      return Fail(fmt::format("failed to finalize installer file {}", Quote(path_.string())),
                  closed.error());
    }
    return Ok();
  }

  // Errors from closing and removing are ignored because this runs only on a path that is already
  // failing.
  void Discard() {
    (void)file_.Close();
    (void)platform::RemoveEntry(path_);
  }

  bool opened() const { return file_.isOpen(); }
  bool oversize() const { return oversize_; }
  // The digest covers exactly the bytes passed to Write; it is meant to be taken once, after the
  // last Write.
  std::string DigestHex() { return HexLower(hasher_.Final()); }

 private:
  std::filesystem::path path_;
  int64_t maxBytes_;
  ProgressWriter& progress_;
  platform::FileWriter file_;
  int64_t copied_ = 0;
  bool oversize_ = false;
  Sha256Hasher hasher_;
};

// Every status but 200 is refused, including the other 2xx codes. A declared length over the limit
// fails before the file is created; when no length is declared, the limit is enforced only as
// bytes arrive.
Status CheckHead(const platform::HttpResponseHead& head, int64_t maxBytes) {
  if (head.status != 200) {
    return Fail(fmt::format("installer download failed with HTTP {}", head.statusText));
  }
  if (head.contentLength && *head.contentLength > static_cast<uint64_t>(maxBytes)) {
    return Fail(TooLarge(
        fmt::format("server declared {} bytes, limit is {} bytes", *head.contentLength, maxBytes)));
  }
  return Ok();
}

}  // namespace

// For 3,725,000 ms: hours 1, minutes 2, millis 5,000, seconds "5s", giving "1h2m5s". For 90,500
// ms: minutes 1, millis 30,500, giving "1m30.5s".
std::string formatDuration(std::chrono::milliseconds duration) {
  int64_t ms = duration.count();
  if (ms < 1000) return fmt::format("{}ms", ms);
  int64_t hours = ms / 3'600'000;
  int64_t minutes = ms / 60'000 % 60;
  // millis is the remainder below a whole minute, so it holds the seconds along with their
  // milliseconds.
  int64_t millis = ms % 60'000;
  std::string seconds =
      millis % 1000 == 0 ? fmt::format("{}s", millis / 1000) : fmt::format("{}s", millis / 1000.0);
  if (hours > 0) return fmt::format("{}h{}m{}", hours, minutes, seconds);
  if (minutes > 0) return fmt::format("{}m{}", minutes, seconds);
  return seconds;
}

Result<FetchedWingetManifest> fetchWingetInstallerManifest(const SoftwareDownloadSettings& settings,
                                                           const std::string& url) {
  platform::HttpOptions options = DownloadClientOptions(settings);
  options.deadline = Clock::now() + kManifestLimit;
  std::string quoted = Quote(url);
  std::optional<Error> refused;
  std::string raw;
  Status fetched = platform::HttpStream(
      url, options,
      {.onHead = [&](const platform::HttpResponseHead& head) -> Status {
         // A refused status is kept in `refused`, so the caller reports that HTTP status itself
         // rather than the stream's wrapped error.
         if (head.status == 200) return Ok();
         refused = Error(
             fmt::format("failed to fetch winget manifest {}: HTTP {}", quoted, head.statusText));
         return Fail(*refused);
       },
       .onBody = [&](std::string_view data) -> Status {
         // The body is capped at kMaxManifestBytes. With 1,048,000 bytes held, a 1,000-byte chunk
         // adds only 576, and returning ErrHttpEnoughBody stops further reading.
         size_t room = kMaxManifestBytes - raw.size();
         raw.append(data.substr(0, std::min(room, data.size())));
         if (raw.size() >= kMaxManifestBytes) return Fail(platform::ErrHttpEnoughBody);
         return Ok();
       }});
  if (refused) return Fail(*refused);
  if (!fetched) {
    return Fail(fmt::format("failed to fetch winget manifest {}", quoted), fetched.error());
  }
  Result<wingetInstallerManifest> manifest = parseWingetInstallerManifest(raw);
  if (!manifest) {
    return Fail(fmt::format("failed to parse winget manifest {}", quoted), manifest.error());
  }
  return FetchedWingetManifest{std::move(raw), std::move(*manifest)};
}

Result<std::string> installerFileNameFromURL(const std::string& url) {
  std::string quoted = Quote(url);
  Result<Url> parsed = ParseUrl(url);
  if (!parsed) return Fail(fmt::format("installer URL {} is invalid", quoted), parsed.error());
  // Splitting happens after this unescape, so an escaped slash in the address already acts as a
  // separator. The last element is then unescaped a second time.
  Result<std::string> path = unescapeUrlPathSegment(parsed->path);
  if (!path) return Fail(fmt::format("installer URL {} is invalid", quoted), path.error());
  std::string noName = fmt::format("installer URL {} has no file name", quoted);
  // A trailing slash names a directory, not a file.
  if (path->ends_with("/")) return Fail(noName);
  size_t slash = path->rfind('/');
  std::string last = slash == std::string::npos ? *path : path->substr(slash + 1);
  // An empty last element becomes ".", which the check below refuses as having no file name.
  if (last.empty()) last = ".";
  Result<std::string> decoded = unescapeUrlPathSegment(last);
  if (!decoded) {
    return Fail(fmt::format("installer URL {} has a malformed file name", quoted), decoded.error());
  }
  // Anything up to the last separator found after the second decoding is dropped, and so is
  // anything up to the last colon, so only a bare name remains.
  std::string_view name = AfterLastSeparator(*decoded);
  if (size_t colon = name.rfind(':'); colon != name.npos) name = name.substr(colon + 1);
  // "." and ".." would name the directory itself or its parent.
  if (name.empty() || name == "." || name == "..") return Fail(noName);
  // The stick is read on Windows, and removal and opening take only such names.
  if (!IsWindowsFileName(name)) {
    return Fail(fmt::format("installer URL {} has a file name that Windows media cannot hold: {}",
                            quoted, Quote(name)));
  }
  return std::string(name);
}

ReceivedInstaller::ReceivedInstaller(std::filesystem::path temp, std::filesystem::path destination,
                                     std::string sha256)
    : temp_(std::move(temp)), destination_(std::move(destination)), sha256_(std::move(sha256)) {}

// The exchange leaves the source's temp_ empty, so only the new object's destructor removes the
// file.
ReceivedInstaller::ReceivedInstaller(ReceivedInstaller&& other) noexcept
    : temp_(std::exchange(other.temp_, {})),
      destination_(std::move(other.destination_)),
      sha256_(std::move(other.sha256_)) {}

// The temporary file is removed whenever Install() never succeeded; a failed removal is ignored.
ReceivedInstaller::~ReceivedInstaller() {
  if (!temp_.empty()) (void)platform::RemoveEntry(temp_);
}

Status ReceivedInstaller::Install() {
  auto failed = [&](const Error& cause) {
    return Fail(fmt::format("failed to finalize installer file {}", Quote(destination_.string())),
                cause);
  };
  // On disk before it takes the name, so a crash never leaves a torn installer under it.
  if (Status synced = platform::SyncFile(temp_); !synced) return failed(synced.error());
  if (Status renamed = platform::Rename(temp_, destination_); !renamed) {
    return failed(renamed.error());
  }
  // Cleared right after the rename, so the destructor removes nothing once the file sits under its
  // final name.
  temp_.clear();
  // A failed directory sync is only logged, because the rename has already put the installer under
  // its final name.
  if (Status synced = platform::SyncDirectory(destination_.parent_path()); !synced) {
    LogLine(synced.error().message());
  }
  return Ok();
}

Result<ReceivedInstaller> downloadInstallerFileWithLimits(
    const SoftwareDownloadSettings& settings, const std::string& url,
    const std::filesystem::path& destination,
    const std::function<void(int64_t, int64_t)>& onProgress,
    const InstallerTransferLimits& limits) {
  std::string quoted = Quote(url);
  Result<Url> parsed = ParseUrl(url);
  if (!parsed) return Fail(fmt::format("installer URL {} is invalid", quoted), parsed.error());
  // Plain http passes only for a literal loopback IP, and only when settings allow it.
  if (parsed->scheme != "https" && !IsPlainHttpAllowed(settings, *parsed)) {
    return Fail(fmt::format("installer URL {} must use https", quoted));
  }
  // A single deadline covers the whole transfer, and the idle timeout bounds each wait for data.
  Clock::time_point deadline = Clock::now() + limits.overall;
  platform::HttpOptions options = DownloadClientOptions(settings);
  options.deadline = deadline;
  options.idleReadTimeout = limits.idle;

  ProgressWriter progress{.onProgress = onProgress};
  platform::RemoveEndedWritersTempFiles(destination);
  std::filesystem::path temp = platform::AtomicTempPath(destination);
  InstallerSink sink(temp, limits.maxBytes, progress);
  // Holds errors raised by this function's own callbacks (a refused head, a failed create, an
  // oversize body). They are returned unchanged, not reported as a timeout or a generic failure.
  std::optional<Error> ownFailure;
  Status done = platform::HttpStream(
      url, options,
      {.onHead = [&](const platform::HttpResponseHead& head) -> Status {
         if (Status accepted = CheckHead(head, limits.maxBytes); !accepted) {
           ownFailure = accepted.error();
           return accepted;
         }
         // An unknown length leaves totalBytes at 0, which turns percent reports off.
         progress.totalBytes = head.contentLength ? static_cast<int64_t>(*head.contentLength) : 0;
         Status opened = sink.Open();
         if (!opened) ownFailure = opened.error();
         return opened;
       },
       .onBody = [&](std::string_view data) -> Status {
         Status written = sink.Write(data);
         // Only the oversize case is recorded. A file write error goes through the timeout checks
         // below and is otherwise wrapped as "installer download failed".
         if (!written && sink.oversize()) ownFailure = written.error();
         return written;
       }});
  if (done && !sink.opened()) {
    // A response without a body still leaves an (empty) installer file behind.
    if (Status opened = sink.Open(); !opened) return Fail(opened.error());
  }
  if (!done) {
    if (sink.opened()) sink.Discard();
    if (ownFailure) return Fail(*ownFailure);
    // Any failure that happens after the deadline is reported as the overall timeout. For example,
    // the 4-hour default reads "exceeded the overall timeout of 4h0m0s".
    if (Clock::now() >= deadline) {
      return Fail(fmt::format("installer download exceeded the overall timeout of {}",
                              formatDuration(limits.overall)),
                  done.error());
    }
    if (done.error().Is(platform::ErrHttpIdleTimeout)) {
      return Fail(fmt::format("installer download stalled after {} without response data",
                              formatDuration(limits.idle)));
    }
    return Fail("installer download failed", done.error());
  }
  // No ReceivedInstaller exists yet to remove the temporary file, so it is removed here.
  if (Status closed = sink.Close(); !closed) {
    (void)platform::RemoveEntry(temp);
    return Fail(closed.error());
  }
  // From here the returned object owns the temporary file and removes it unless Install()
  // succeeds.
  return ReceivedInstaller(temp, destination, sink.DigestHex());
}

Status verifyInstallerHash(std::string_view computed, std::string_view declared) {
  // Trimming keeps whitespace around the manifest value from causing a mismatch. The comparison
  // ignores case, so an upper-case declared hash matches the lower-case digest.
  std::string_view trimmed = TrimSpace(declared);
  if (!trimmed.empty() && EqualsIgnoreCase(computed, trimmed)) return Ok();
  return Fail(fmt::format("installer hash mismatch: downloaded {} but the manifest declares {}",
                          computed, trimmed));
}

}  // namespace brevault
