// Paths from and to UTF-8 text, the encoding of every name the engine and the core handle.
// std::filesystem::path's own char conversions are not UTF-8 everywhere: built with MinGW,
// path(std::string) reads the bytes in the C library's locale (each byte one character) while
// path::string() writes UTF-8, so a non-ASCII name would not survive the round trip. char8_t is
// UTF-8 on every system (and passes the bytes through unchanged on Linux).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevault::platform {

// Forward slashes become the system's separator, so the path can be handed to another program.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  std::filesystem::path path(std::u8string(text.begin(), text.end()));
  return path.make_preferred();
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace brevault::platform
