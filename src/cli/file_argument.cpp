/*
 * Reads a file argument in full: "-" reads standard input to its end, and any other value is read
 * through platform::ReadFile, with the path added to the error.
 */
#include "cli/file_argument.h"

#include <iostream>
#include <iterator>

#include "platform/file_system.h"

namespace brevault::cli {

Result<std::string> ReadFileArgument(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  Result<std::string> text = platform::ReadFile(path);
  if (!text) return Fail("failed to read " + path, text.error());
  return text;
}

}  // namespace brevault::cli
