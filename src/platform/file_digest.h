// Digests of files on disk.
#pragma once

#include <filesystem>

#include "common/crypto.h"
#include "common/error.h"

namespace brevault::platform {

// SHA-256 of a file's bytes, read in chunks.
Result<Sha256Digest> Sha256File(const std::filesystem::path& path);

}  // namespace brevault::platform
