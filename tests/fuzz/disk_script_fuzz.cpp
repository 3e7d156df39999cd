// The partitioning script read back into a plan: any text either reads or is refused, and a
// script the program writes reads back into a plan that writes the same script.
#include "fuzz_support.h"
#include "usb/disk_script.h"

using namespace brevault;
using namespace brevault::usb;

namespace {

// Mount folders are the program's own temporary folders: absolute, one line, no quote.
std::filesystem::path MountFolder(std::string_view field) {
  std::string folder = "/" + std::string(field);
  std::erase_if(folder, [](char c) { return c == '"' || c == '\n' || c == '\0'; });
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader input(fuzz::AsText(data, size));
  int diskNumber = input.Byte() % 16;
  std::filesystem::path boot = MountFolder(input.Field());
  std::filesystem::path extra = MountFolder(input.Field());
  std::string script = BuildDiskpartScript(diskNumber, boot, extra);
  Result<DiskScriptPlan> plan = ParseDiskpartScript(script);
  fuzz::Require(plan.has_value(), "a written script reads", script);
  fuzz::Require(
      plan->diskNumber == diskNumber && plan->clean && plan->mbr && plan->partitions.size() == 2,
      "a written script reads as written", script);
  std::string again = BuildDiskpartScript(plan->diskNumber, plan->partitions[0].mountFolder,
                                          plan->partitions[1].mountFolder);
  fuzz::Require(again == script, "a plan read back writes the same script", script + again);

  Result<DiskScriptPlan> any = ParseDiskpartScript(input.Rest());
  if (any) {
    fuzz::Require(any->diskNumber >= 0, "a read plan selects a disk");
    for (const ScriptPartition& partition : any->partitions) {
      fuzz::Require(partition.sizeMiB >= 0, "a partition size is not negative");
      (void)MbrType(partition);
    }
  }
  return 0;
}
