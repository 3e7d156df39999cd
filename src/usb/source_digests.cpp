/*
 * Stores each source's copy record by its path string under a mutex and gives back its digest only
 * while the file's current stamp equals the recorded one.
 */
#include "usb/source_digests.h"

namespace brevault::usb {

void SourceDigests::Keep(const std::filesystem::path& source,
                         const platform::CopiedSource& copied) {
  std::lock_guard lock(mutex_);
  kept_[source.string()] = copied;
}

std::optional<Sha256Digest> SourceDigests::Unchanged(const std::filesystem::path& source) const {
  platform::CopiedSource copied;
  {
    std::lock_guard lock(mutex_);
    auto found = kept_.find(source.string());
    if (found == kept_.end()) return std::nullopt;
    copied = found->second;
  }
  // Stamped outside the lock, so file access never holds up Keep; a stamp that cannot be read
  // counts as a change.
  Result<platform::FileStamp> now = platform::StampOf(source);
  if (!now || !(*now == copied.stamp)) return std::nullopt;
  return copied.digest;
}

size_t SourceDigests::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace brevault::usb
