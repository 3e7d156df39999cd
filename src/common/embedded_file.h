// A file carried inside the executable (see cmake/EmbedFiles.cmake).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace brevault {

struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> data;
};

}  // namespace brevault
