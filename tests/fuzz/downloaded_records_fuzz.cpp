// The download records (Softwares/downloaded.json): a list that reads is written and read back
// unchanged.
#include "fuzz_support.h"
#include "software/downloaded_records.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto write = [](const std::vector<DownloadedSoftwareRecord>& records) {
    return WriteJson(Json(records));
  };
  fuzz::RequireWriteReadStable(fuzz::AsText(data, size), parseDownloadedSoftwareRecords, write);
  if (auto records = parseDownloadedSoftwareRecords(fuzz::AsText(data, size))) {
    (void)completedPackageIds(*records);
  }
  return 0;
}
