// The digests of the local files a flash copied, taken while it copied them, so a read-back
// compares the stick with them instead of reading every source again. A digest stands for a
// source only while the source keeps the stamp it had when the copy opened it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/crypto.h"
#include "platform/file_transfer.h"

namespace brevault::usb {

class SourceDigests {
 public:
  // Safe from several copy workers at once.
  void Keep(const std::filesystem::path& source, const platform::CopiedSource& copied);
  // The kept digest of `source` when it has not changed since it was copied.
  std::optional<Sha256Digest> Unchanged(const std::filesystem::path& source) const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, platform::CopiedSource> kept_;  // by source path; guarded by mutex_
};

}  // namespace brevault::usb
