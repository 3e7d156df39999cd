#include "platform/http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>

#include "platform/linux/curl_transfer.h"
#include "platform/linux/unique_fd.h"

namespace brevault::platform {

namespace {

constexpr long kMaxRedirects = 5;

// Where the body goes and why a transfer was stopped from our side.
struct Transfer {
  const HttpOptions* options = nullptr;
  std::function<Status(std::string_view)> sink;
  uint64_t received = 0;
  std::optional<Error> abortReason{};
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->received + bytes > transfer->options->maxBytes) {
    transfer->abortReason =
        Error(fmt::format("body exceeds {} bytes", transfer->options->maxBytes));
    return CURL_WRITEFUNC_ERROR;
  }
  if (Status written = transfer->sink({data, bytes}); !written) {
    transfer->abortReason = written.error();
    return CURL_WRITEFUNC_ERROR;
  }
  transfer->received += bytes;
  return bytes;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  const HttpOptions& options = *transfer->options;
  if (options.stop.stop_requested()) {
    transfer->abortReason = Error("cancelled");
    return 1;
  }
  if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) {
    transfer->abortReason = Error("timed out");
    return 1;
  }
  if (options.onProgress && now > 0) {
    options.onProgress(static_cast<uint64_t>(now), total > 0 ? static_cast<uint64_t>(total) : 0);
  }
  return 0;
}

Status Perform(const std::string& url, Transfer& transfer) {
  const HttpOptions& options = *transfer.options;
  CurlTransfer curl(options.allowPlainHttp, options.connectTimeout);
  if (!curl) return Fail(fmt::format("GET {}: failed to create the transfer", url));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevault");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  CURLcode code = curl_easy_perform(c);
  if (transfer.abortReason) return Fail(fmt::format("GET {}", url), *transfer.abortReason);
  if (code != CURLE_OK) return Fail(fmt::format("GET {}: {}", url, curl.FailureText(code)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return Fail(fmt::format("GET {}: unexpected HTTP status {}", url, status));
  }
  return Ok();
}

}  // namespace

Result<std::string> HttpGet(const std::string& url, const HttpOptions& options) {
  std::string body;
  Transfer transfer{&options, [&body](std::string_view data) {
                      body.append(data);
                      return Ok();
                    }};
  if (Status done = Perform(url, transfer); !done) return Fail(done.error());
  return body;
}

Status HttpDownloadFile(const std::string& url, const std::filesystem::path& target,
                        const HttpOptions& options, uint32_t mode) {
  UniqueFd fd(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.valid()) return Fail(SystemError("open", target.string(), errno));
  Transfer transfer{&options, [&](std::string_view data) -> Status {
                      while (!data.empty()) {
                        ssize_t written = write(fd.get(), data.data(), data.size());
                        if (written < 0 && errno == EINTR) continue;
                        if (written < 0) {
                          return Fail(SystemError("write", target.string(), errno));
                        }
                        data.remove_prefix(static_cast<size_t>(written));
                      }
                      return Ok();
                    }};
  Status done = Perform(url, transfer);
  if (done && fd.Close() != 0) done = Fail(SystemError("close", target.string(), errno));
  if (!done) unlink(target.c_str());
  return done;
}

}  // namespace brevault::platform
