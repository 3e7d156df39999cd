// The engine's recorded tool output (tests/fixtures/deployer), as the parsers' tests read it.
#pragma once

#include <filesystem>
#include <string>

#include "support/disk_snapshot.h"

namespace brevault::deployer {

inline std::string ReadFixture(const std::string& name) {
  return testing::ReadText(std::filesystem::path(BREVAULT_TEST_FIXTURES) / "deployer" / name);
}

// The same text with Windows line ends, as the tools print it when their output is piped.
inline std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

}  // namespace brevault::deployer
