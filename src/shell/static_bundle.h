// The front-end files carried in the program, served as stored: each file with the Brotli and
// gzip copies the build made beside it ("x.js.br", "x.js.gz"), an entity tag and its caching rule.
// Nothing is compressed while serving.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/embedded_file.h"

namespace brevault {

// One stored form of a file, ready to send.
struct StaticResponse {
  std::span<const unsigned char> body;
  std::string contentType;
  // "br", "gzip" or "" for the file as it is.
  std::string contentEncoding;
  std::string etag;
  std::string cacheControl;
  // The client already holds this form (If-None-Match named its entity tag).
  bool notModified = false;
};

class StaticBundle {
 public:
  explicit StaticBundle(std::span<const EmbeddedFile> files);

  // The form of `path` ("index.html", "assets/app-1a2b3c4d.js") for a client that sends these
  // Accept-Encoding and If-None-Match headers. An unknown path that is not a file name (no dot in
  // its last part) is a page of the front end and gets index.html; nullopt otherwise.
  std::optional<StaticResponse> Find(std::string_view path, std::string_view acceptEncoding,
                                     std::string_view ifNoneMatch) const;

 private:
  struct Entry {
    std::span<const unsigned char> raw, brotli, gzip;
    std::string tag;  // digest of the raw bytes, shared by the forms
    std::string contentType;
    std::string cacheControl;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

// The coding of a stored form the client accepts, best first: "br", then "gzip", else "".
// A coding refused with q=0 is never chosen.
std::string ChooseEncoding(std::string_view acceptEncoding, bool haveBrotli, bool haveGzip);

}  // namespace brevault
