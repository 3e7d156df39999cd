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

}  // namespace brevault::platform
