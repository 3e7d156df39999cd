#include "usb/flash_progress.h"

namespace brevault::usb {

Json FlashProgressPayload(const FlashProgress& progress) {
  Json payload = {
      {"stage", progress.stage},
      {"progress", progress.progress},
      {"message", progress.message},
  };
  if (progress.bytesPerSecond) payload["bytesPerSecond"] = *progress.bytesPerSecond;
  if (progress.etaSeconds) payload["etaSeconds"] = *progress.etaSeconds;
  return payload;
}

}  // namespace brevault::usb
