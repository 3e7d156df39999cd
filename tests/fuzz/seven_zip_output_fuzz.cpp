// 7-Zip's progress output as the extraction reads it: tokens ended by LF, CR or backspace, each
// maybe starting with a percentage. The tokens do not depend on how the pipe cuts the output, no
// token outgrows the line limit, and a percentage has at most three digits.
#include <vector>

#include "fuzz_support.h"
#include "image/iso_extract.h"
#include "platform/line_splitter.h"

using namespace brevault;

namespace {

constexpr size_t kLimit = 64;

struct Tokens {
  std::vector<std::string> lines;
  bool overlong = false;
};

Tokens Split(std::string_view output, size_t chunkSize) {
  Tokens tokens;
  platform::LineSplitter splitter(
      "stdout", {.splitAtCr = true, .splitAtBackspace = true, .maxBytes = kLimit});
  auto onLine = [&](std::string_view line) { tokens.lines.emplace_back(line); };
  for (size_t at = 0; at < output.size() && !tokens.overlong; at += chunkSize) {
    tokens.overlong = !splitter.Feed(output.substr(at, chunkSize), onLine);
  }
  if (!tokens.overlong) splitter.Finish(onLine);
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  size_t chunkSize = input.Byte() % 16 + 1;
  std::string_view output = input.Rest();
  Tokens whole = Split(output, output.size() + 1);
  Tokens cut = Split(output, chunkSize);
  fuzz::Require(cut.overlong == whole.overlong, "chunking does not change the line limit");
  if (!whole.overlong) {
    fuzz::Require(cut.lines == whole.lines, "chunking does not change the tokens");
  }
  for (const std::string& token : whole.lines) {
    fuzz::Require(token.size() <= kLimit, "no token outgrows the limit", token);
    std::optional<int> percent = ParseSevenZipPercent(token);
    fuzz::Require(!percent || (*percent >= 0 && *percent <= 999), "a percentage has 3 digits");
  }
  return 0;
}
