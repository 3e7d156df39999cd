// What the fuzz targets share: a failed property stops the run with a message libFuzzer keeps
// beside the input, and inputs are cut into parts by their first bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brevault::fuzz {

// A property that does not hold is a finding like a crash.
inline void Require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Reads an input front to back: a byte, or text up to a separator.
class InputReader {
 public:
  explicit InputReader(std::string_view input) : rest_(input) {}
  uint8_t Byte() {
    if (rest_.empty()) return 0;
    uint8_t value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }
  // Text up to the next NUL (dropped), or all that is left.
  std::string_view Field() {
    size_t end = rest_.find('\0');
    std::string_view field = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
    return field;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace brevault::fuzz

namespace brevault::fuzz {

// A record that reads is written, and what is written reads again and is written the same: the
// written form is the record's whole content, so equal texts mean equal records.
template <typename Parse, typename Write>
void RequireWriteReadStable(std::string_view text, const Parse& parse, const Write& write) {
  auto first = parse(text);
  if (!first) return;
  std::string written = write(*first);
  auto again = parse(written);
  Require(again.has_value(), "a written record reads again",
          written + "\n" + (again ? std::string() : again.error().message()));
  std::string rewritten = write(*again);
  Require(rewritten == written, "a record read back is written the same",
          written + "\n---\n" + rewritten);
}

}  // namespace brevault::fuzz

#include "common/text.h"

namespace brevault::fuzz {

inline bool IsUtf8(std::string_view text) { return DecodeUtf8(text).has_value(); }

}  // namespace brevault::fuzz
