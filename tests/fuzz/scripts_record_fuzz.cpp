// The script library file (Softwares/scripts.json): a library that reads is written as the store
// writes it and read back unchanged.
#include "fuzz_support.h"
#include "library/scripts_file.h"

using namespace brevault;

namespace {

// The store's own form: {"scripts": [...]}, pretty-printed.
std::string WriteScripts(const std::vector<Script>& scripts) {
  Json file = Json::object();
  file["scripts"] = Json::array();
  for (const Script& script : scripts) file["scripts"].push_back(script);
  return WriteJson(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RequireWriteReadStable(fuzz::AsText(data, size), parseScriptsFile, WriteScripts);
  return 0;
}
