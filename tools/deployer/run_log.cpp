/*
 * Keeps every logged line, time-stamped, in one growing string. Once Open has named a file, it
 * rewrites that whole file from the string after each line, so the file always holds everything
 * said since the start. Line also prints to the console; Detail does not.
 */
#include "run_log.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::deployer {

Status RunLog::Open(const std::filesystem::path& file) {
  file_ = file;
  if (Status made = platform::MakeDirs(file.parent_path()); !made) {
    return Fail("failed to create the log folder", made.error());
  }
  if (Status written = platform::WriteFile(file_, text_); !written) {
    return Fail("failed to write the log", written.error());
  }
  return Ok();
}

void RunLog::Line(std::string_view text) {
  system_.print(text);
  Append(text);
}

void RunLog::Detail(std::string_view text) { Append(text); }

void RunLog::Append(std::string_view text) {
  std::chrono::system_clock::time_point now = system_.now();
  // Each entry reads "YYYY-MM-DD HH:MM:SS text", with seconds floored and a CRLF ending. It is
  // kept in memory even when the file cannot be written.
  text_ += fmt::format("{:%Y-%m-%d %H:%M:%S} {}\r\n", std::chrono::floor<std::chrono::seconds>(now),
                       text);
  // Before Open, or after one failed write, lines stay in memory only. writeFailed_ stops further
  // attempts, so the warning below is printed once.
  if (file_.empty() || writeFailed_) return;
  if (Status written = platform::WriteFile(file_, text_); !written) {
    // Said once: the deployment matters more than its log.
    writeFailed_ = true;
    system_.print("warning: " + written.error().message() + "; the log goes on on screen only");
  }
}

std::string LogFileName(std::string_view prefix, std::chrono::system_clock::time_point time) {
  return fmt::format("{}-{:%Y%m%d-%H%M%S}.log", prefix,
                     std::chrono::floor<std::chrono::seconds>(time));
}

}  // namespace brevault::deployer
