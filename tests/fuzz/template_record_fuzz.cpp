// Template files (templates/<name>.json) and the account and task lists the front end sends:
// a template that reads is written and read back unchanged.
#include "fuzz_support.h"
#include "library/task_sequence_check.h"
#include "library/templates_model.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  fuzz::RequireWriteReadStable(text, parseTemplate, serializeTemplate);
  if (Result<Template> record = parseTemplate(text)) (void)HasAdministratorAccount(*record);
  if (Result<Json> json = ParseJson(text)) {
    (void)accountsFromJson(*json);
    (void)taskSequenceFromJson(*json);
  }
  return 0;
}
