/*
 * Turns the release feed text into a FeedRelease and vets every address the updater may fetch.
 * ParseReleaseFeed parses the JSON and runs ReadRelease, which throws JsonFieldError at the first
 * fault; both kinds of failure come back wrapped in a feed-level message. The feed address in
 * CreateFeedProvider and the artifact address in ReadRelease pass the same CheckUpdateAddress
 * test. ReleaseStatement builds the text a release_signature signs.
 */
#include "update/release_feed.h"

#include <fmt/format.h>

#include "common/crypto.h"
#include "common/json.h"

namespace brevault {

namespace {

constexpr size_t kEd25519SignatureSize = 64;

// Throws JsonFieldError for every fault, so one reader reports them all.
FeedRelease ReadRelease(const Json& feed, const ReleaseProvider& provider) {
  RequireJsonObject(feed);
  FeedRelease release;
  // Taken from the provider rather than the feed, so a missing or empty feed "channel" still
  // leaves the build's own channel here.
  release.channel = provider.channel;
  release.info.version = StringField(feed, "version");
  if (release.info.version.empty()) throw JsonFieldError("no version");
  release.info.name = StringField(feed, "name");
  release.info.notes = StringField(feed, "notes");
  // An empty or missing pub_date leaves publishedAt unset, while a present one must parse as RFC
  // 3339.
  if (std::string published = StringField(feed, "pub_date"); !published.empty()) {
    release.info.publishedAt = Rfc3339Time::Parse(published);
    if (!release.info.publishedAt) {
      throw JsonFieldError(fmt::format("invalid pub_date {}", Quote(published)));
    }
  }
  std::string channel = StringField(feed, "channel");
  if (!channel.empty() && channel != provider.channel) {
    throw JsonFieldError(
        fmt::format("channel {} is not {}", Quote(channel), Quote(provider.channel)));
  }
  const Json* platforms = FindKey(feed, "platforms");
  // A feed without "platforms", or without this build's key in it, gives a null artifact and the
  // same error as a non-object entry.
  const Json* artifact = platforms ? FindKey(*platforms, ReleasePlatformKey()) : nullptr;
  if (!artifact || !artifact->is_object()) {
    throw JsonFieldError(fmt::format("no artifact for {}", ReleasePlatformKey()));
  }
  release.artifactUrl = StringField(*artifact, "url");
  if (Status address = CheckUpdateAddress(release.artifactUrl, provider.allowPlainHttpOnLoopback);
      !address) {
    throw JsonFieldError("artifact " + address.error().message());
  }
  std::optional<long long> size = ReadInt(*artifact, "size");
  // A zero, negative or absent size is refused, so info.size is always positive.
  if (!size || *size <= 0) throw JsonFieldError("artifact has no size");
  release.info.size = *size;
  Result<std::string> signature = Base64Decode(StringField(*artifact, "release_signature"));
  // Invalid Base64 and a decoded length other than 64 bytes fail the same way.
  if (!signature || signature->size() != kEd25519SignatureSize) {
    throw JsonFieldError(fmt::format("artifact release_signature must be Base64 of {} bytes",
                                     kEd25519SignatureSize));
  }
  release.releaseSignature = *signature;
  return release;
}

}  // namespace

std::string_view ReleasePlatformKey() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

std::string ReleaseStatement(std::string_view channel, std::string_view version,
                             std::string_view platform, const Sha256Digest& artifactDigest) {
  // Each field, the digest included, ends in a newline, and a signature over this text matches
  // only if the signer built the same bytes.
  return fmt::format("brevault-release v1\n{}\n{}\n{}\n{}\n", channel, version, platform,
                     HexLower(artifactDigest));
}

Result<FeedRelease> ParseReleaseFeed(std::string_view text, const ReleaseProvider& provider) {
  Result<Json> feed = ParseJson(text);
  if (!feed) return Fail("release feed is not valid JSON", feed.error());
  Result<FeedRelease> release =
      ReadJsonRecord<FeedRelease>([&] { return ReadRelease(*feed, provider); });
  if (!release) return Fail("release feed is not valid", release.error());
  return release;
}

bool IsLoopbackHttpAddress(std::string_view url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) return false;
  // A port made of digits, then the path: nothing such as "user@host" can follow the address.
  std::string_view rest = url.substr(kPrefix.size());
  size_t digits = rest.find_first_not_of("0123456789");
  return digits != 0 && digits != std::string_view::npos && rest[digits] == '/';
}

Status CheckUpdateAddress(const std::string& url, bool allowPlainHttpOnLoopback) {
  if (url.starts_with("https://") && url.size() > 8) return Ok();
  if (allowPlainHttpOnLoopback && IsLoopbackHttpAddress(url)) return Ok();
  return Fail(fmt::format("address {} must use https", Quote(url)));
}

Result<ReleaseProvider> CreateFeedProvider(const std::string& feedUrl, const std::string& channel,
                                           bool allowPlainHttpOnLoopback) {
  if (Status address = CheckUpdateAddress(feedUrl, allowPlainHttpOnLoopback); !address) {
    return Fail(address.error());
  }
  std::string_view path = feedUrl;
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.ends_with("/latest.json")) {
    return Fail(fmt::format("feed address {} must end in \"/latest.json\"", Quote(feedUrl)));
  }
  if (channel.empty()) return Fail("release channel is empty");
  return ReleaseProvider{feedUrl, channel, allowPlainHttpOnLoopback};
}

}  // namespace brevault
