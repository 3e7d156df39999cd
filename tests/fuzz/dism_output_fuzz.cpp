// DISM's English output: the mounted-image inventory, failure markers and the progress bar.
#include "common/dism_progress.h"
#include "fuzz_support.h"
#include "image/dism_output.h"

using namespace brevault;

// The input is split at its first NUL: the text before it plays DISM's error stream and everything
// after it the standard output, so the two streams vary independently of each other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  std::string_view err = input.Field();
  std::string_view out = input.Rest();
  for (const DismMountedImage& image : ParseMountedDismImages(out)) {
    fuzz::Require(!image.mountDir.empty() && !image.imageFile.empty(),
                  "an inventory entry has a mount folder and an image file");
  }
  std::string combined = CombineDismOutput(out, err);
  (void)DismOutputShowsFailure(combined);
  (void)WithDismOutput(Error("failed to inject"), combined).message();
  for (const std::string& line : SplitLines(out)) {
    std::optional<int> percent = ParseDismProgressPercent(line);
    fuzz::Require(!percent || *percent >= 0, "a DISM percentage is not negative", line);
    // A line that yields a percentage must also be recognised as a progress line, so the
    // percentage parser and the progress-line test cannot drift apart.
    fuzz::Require(!percent || IsDismProgressLine(line), "a line with a percentage is progress",
                  line);
    if (percent) (void)OverallInjectionPercent(1, 2, *percent);
  }
  return 0;
}
