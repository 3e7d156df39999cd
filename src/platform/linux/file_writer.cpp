/*
 * FileWriter owns one descriptor from Create until Close or destruction. Create makes or truncates
 * the file, and Write loops until every byte is written. Close reports the close error that the
 * destructor ignores.
 */
#include "platform/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace brevault::platform {

FileWriter::~FileWriter() {
  if (fd_ >= 0) close(fd_);
}

Status FileWriter::Create(const std::filesystem::path& path, uint32_t mode) {
  path_ = path;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd_ < 0) return Fail(SystemError("open", path.string(), errno));
  return Ok();
}

Status FileWriter::Write(std::string_view data) {
  while (!data.empty()) {
    ssize_t written = write(fd_, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(SystemError("write", path_.string(), errno));
    data.remove_prefix(static_cast<size_t>(written));
  }
  return Ok();
}

Status FileWriter::Close() {
  // Resetting fd_ first means a second Close, or the destructor, never closes the same number
  // again, even when close fails.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && close(fd) != 0) return Fail(SystemError("close", path_.string(), errno));
  return Ok();
}

}  // namespace brevault::platform
