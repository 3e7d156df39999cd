// Digests of files on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/crypto.h"
#include "common/error.h"

namespace brevault::platform {

// SHA-256 of a file's bytes, read in chunks.
Result<Sha256Digest> Sha256File(const std::filesystem::path& path);

// The same, telling `onRead` the size of every chunk as it is read.
Result<Sha256Digest> Sha256File(const std::filesystem::path& path,
                                const std::function<void(int64_t)>& onRead);

// The same for a large file on a slow medium: one thread reads ahead in large aligned pieces
// while the caller's thread hashes, so reading and hashing overlap. With `bypassCache` the reads
// skip the page cache where the file system allows it. (Linux only so far.)
Result<Sha256Digest> Sha256FileReadAhead(const std::filesystem::path& path,
                                         const std::function<void(int64_t)>& onRead,
                                         bool bypassCache);

}  // namespace brevault::platform
