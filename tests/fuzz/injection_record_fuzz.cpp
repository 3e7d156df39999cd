// The update injection record (iso/msu-injection.json): a record that reads is written and read
// back unchanged, and keeps its validity.
#include "fuzz_support.h"
#include "image/injection_record.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::AsText(data, size);
  fuzz::RequireWriteReadStable(text, ParseMsuInjectionRecord, SerializeMsuInjectionRecord);
  if (Result<MsuInjectionRecord> record = ParseMsuInjectionRecord(text)) {
    Result<MsuInjectionRecord> again =
        ParseMsuInjectionRecord(SerializeMsuInjectionRecord(*record));
    fuzz::Require(again && IsValidMsuInjectionRecord(*again) == IsValidMsuInjectionRecord(*record),
                  "a record written and read back is as valid as before",
                  SerializeMsuInjectionRecord(*record));
  }
  return 0;
}
