// winget's search table: rows cut by screen cells keep whole characters, and the results reach
// the front end as JSON that reads back equal.
#include "fuzz_support.h"
#include "software/winget_output.h"

using namespace brevault;

namespace {

void RequireServable(const SoftwareSearchResult& result, bool utf8Input) {
  for (const std::string* field : {&result.id, &result.name, &result.version, &result.publisher,
                                   &result.siteUrl, &result.licenseUrl, &result.sourceUrl}) {
    if (utf8Input) fuzz::Require(fuzz::IsUtf8(*field), "a field of UTF-8 output is UTF-8", *field);
  }
  if (!utf8Input) return;
  Result<Json> json = ParseJson(WriteJsonCompact(Json(result)));
  fuzz::Require(json && json->get<SoftwareSearchResult>() == result,
                "a result reads back from its JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output = fuzz::AsText(data, size);
  bool utf8 = fuzz::IsUtf8(output);
  for (const SoftwareSearchResult& result : parseWingetSearchOutput(output)) {
    RequireServable(result, utf8);
  }
  return 0;
}
