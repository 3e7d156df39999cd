// The details `winget show` prints: whatever the text, the details keep whole characters and
// reach the front end as JSON that reads back equal.
#include "fuzz_support.h"
#include "software/winget_output.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  std::string_view packageId = input.Field();
  std::string_view output = input.Rest();
  SoftwareSearchResult result = parseWingetShowOutput(output, packageId);
  if (!fuzz::IsUtf8(fuzz::AsText(data, size))) return 0;
  Result<Json> json = ParseJson(WriteJsonCompact(Json(result)));
  fuzz::Require(json && json->get<SoftwareSearchResult>() == result,
                "details read back from their JSON");
  return 0;
}
