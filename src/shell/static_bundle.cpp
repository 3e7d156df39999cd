/*
 * Serves the front end's embedded files. The constructor indexes each plain file with a content
 * type, a cache policy and a tag from its SHA-256, then attaches its .br and .gz copies. Find
 * picks the entry for a path, falling back to index.html for page addresses, and chooses an
 * encoding from Accept-Encoding. It then builds a per-encoding ETag and flags the response as not
 * modified when If-None-Match carries that tag.
 */
#include "shell/static_bundle.h"

#include <fmt/format.h>

#include <cstdlib>

#include "common/crypto.h"
#include "common/text.h"

namespace brevault {

namespace {

std::string ContentType(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"}};
  // Only the last extension counts: "app.js.map" is typed by ".map", and an unknown or missing
  // extension gives application/octet-stream.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto it = types.find(name.substr(dot));
    if (it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every comma-separated element of a header list, trimmed.
template <typename Each>
void ForEachListElement(std::string_view list, Each each) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view element = Trim(list.substr(0, comma));
    // Empty elements are skipped: "gzip, , br" yields "gzip" and "br".
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// "gzip;q=0.5" -> coding "gzip", weight 0.5. A weight that does not parse counts as accepted.
bool Accepted(std::string_view element, std::string_view coding) {
  size_t semicolon = element.find(';');
  std::string_view name = Trim(element.substr(0, semicolon));
  // The element's name is lowered but `coding` is not, so callers pass the coding in lower case;
  // "GZip" then matches "gzip".
  if (name.size() != coding.size() || ToLowerAscii(name) != coding) return false;
  if (semicolon == std::string_view::npos) return true;
  std::string_view parameter = Trim(element.substr(semicolon + 1));
  // A parameter other than q, as in "gzip;level=1", leaves the coding accepted.
  if (!parameter.starts_with("q=") && !parameter.starts_with("Q=")) return true;
  std::string weight(parameter.substr(2));
  // "q=0.5" gives 0.5 and accepts the coding; "q=0", or any weight strtod reads as 0, refuses it.
  return std::strtod(weight.c_str(), nullptr) > 0;
}

bool Accepts(std::string_view acceptEncoding, std::string_view coding) {
  bool accepted = false;
  ForEachListElement(acceptEncoding,
                     [&](std::string_view element) { accepted |= Accepted(element, coding); });
  return accepted;
}

bool MatchesTag(std::string_view ifNoneMatch, std::string_view etag) {
  bool match = false;
  ForEachListElement(ifNoneMatch, [&](std::string_view element) {
    // A weak prefix is dropped, and the comparison includes the quotes: W/"abc-gz" matches the
    // ETag "abc-gz".
    if (element.starts_with("W/")) element.remove_prefix(2);
    match |= element == "*" || element == etag;
  });
  return match;
}

bool IsPageAddress(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // A last segment without a dot counts as a page route: "settings/usb" falls back to index.html,
  // while a missing "assets/x.js" stays not found.
  return last.find('.') == std::string_view::npos;
}

}  // namespace

std::string ChooseEncoding(std::string_view acceptEncoding, bool haveBrotli, bool haveGzip) {
  // Brotli wins over gzip whenever both are present and accepted, whatever their q weights. ""
  // means the plain bytes.
  if (haveBrotli && Accepts(acceptEncoding, "br")) return "br";
  if (haveGzip && Accepts(acceptEncoding, "gzip")) return "gzip";
  return "";
}

StaticBundle::StaticBundle(std::span<const EmbeddedFile> files) {
  std::map<std::string_view, std::span<const unsigned char>> compressed;
  for (const EmbeddedFile& file : files) {
    // Compressed copies are held by their full name and attached only to a plain file of the same
    // base name; a copy without one is never served.
    if (file.name.ends_with(".br") || file.name.ends_with(".gz")) {
      compressed.emplace(file.name, file.data);
      continue;
    }
    Entry entry;
    entry.raw = file.data;
    // The tag is taken from the plain bytes' digest; Find adds the encoding suffix.
    entry.tag = HexLower(Sha256(file.data)).substr(0, 20);
    entry.contentType = ContentType(file.name);
    // Vite names everything under assets/ after its content hash: such a name never changes
    // meaning. Everything else (index.html above all) is checked again on each load.
    entry.cacheControl =
        file.name.starts_with("assets/") ? "public, max-age=31536000, immutable" : "no-cache";
    // Entries hold spans into the embedded data, which must outlive the bundle.
    entries_.emplace(std::string(file.name), std::move(entry));
  }
  for (auto& [name, entry] : entries_) {
    if (auto it = compressed.find(name + ".br"); it != compressed.end()) entry.brotli = it->second;
    if (auto it = compressed.find(name + ".gz"); it != compressed.end()) entry.gzip = it->second;
  }
}

std::optional<StaticResponse> StaticBundle::Find(std::string_view path,
                                                 std::string_view acceptEncoding,
                                                 std::string_view ifNoneMatch) const {
  // Keys are the embedded names as given, so path must be in the same form, e.g. "index.html" with
  // no leading slash.
  auto it = entries_.find(path);
  if (it == entries_.end() && IsPageAddress(path)) it = entries_.find("index.html");
  if (it == entries_.end()) return std::nullopt;
  const Entry& entry = it->second;
  StaticResponse response;
  response.contentType = entry.contentType;
  response.cacheControl = entry.cacheControl;
  response.contentEncoding =
      ChooseEncoding(acceptEncoding, !entry.brotli.empty(), !entry.gzip.empty());
  if (response.contentEncoding == "br") {
    response.body = entry.brotli;
    // Each encoding gets its own ETag, so a cached gzip body is never revalidated as the brotli or
    // plain one.
    response.etag = fmt::format("\"{}-br\"", entry.tag);
  } else if (response.contentEncoding == "gzip") {
    response.body = entry.gzip;
    response.etag = fmt::format("\"{}-gz\"", entry.tag);
  } else {
    response.body = entry.raw;
    response.etag = fmt::format("\"{}\"", entry.tag);
  }
  // The body stays set even when notModified is true, and an empty If-None-Match never matches.
  response.notModified = !ifNoneMatch.empty() && MatchesTag(ifNoneMatch, response.etag);
  return response;
}

}  // namespace brevault
