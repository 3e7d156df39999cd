// Copying one file's bytes piece by piece, so the caller can report progress, with the kernel's
// in-place copy where the file system offers it (no round trip of the bytes through our memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "common/error.h"

namespace brevault::platform {

// Which end of a copy failed, so callers can say "failed to read" or "failed to write".
enum class CopyEnd { kSource, kTarget };
struct CopyFailure {
  CopyEnd end;
  Error error;
};

class FileCopier {
 public:
  // Opens `source` for reading ("open <path>: ..."): a regular file only, links followed; a pipe,
  // a device or a folder is refused at once ("open <path>: not a regular file").
  static Result<std::unique_ptr<FileCopier>> OpenSource(const std::filesystem::path& source);
  ~FileCopier();
  FileCopier(const FileCopier&) = delete;
  FileCopier& operator=(const FileCopier&) = delete;

  // The source's size in bytes ("stat <path>: ...").
  Result<uint64_t> SourceSize() const;
  // Creates the target, or truncates an existing one, with permissions 0644.
  Status CreateTarget(const std::filesystem::path& target);
  // Copies up to `maxBytes` more bytes from the source to the target; 0 at the end of the source.
  std::expected<size_t, CopyFailure> CopySome(size_t maxBytes);
  // Closes the target, reporting a failure of the close ("close <path>: ...").
  Status CloseTarget();

 private:
  struct Impl;
  explicit FileCopier(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevault::platform
