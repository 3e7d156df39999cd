// The tool-set manifest (tools/sets/<id>/manifest.json): a manifest that reads is written and
// read back unchanged.
#include "app/tool_set.h"
#include "fuzz_support.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RequireWriteReadStable(fuzz::AsText(data, size), ParseToolManifest, SerializeToolManifest);
  return 0;
}
