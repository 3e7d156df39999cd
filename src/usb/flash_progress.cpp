/*
 * Builds the JSON body of a "flash-progress" event from one FlashProgress.
 */
#include "usb/flash_progress.h"

namespace brevault::usb {

Json FlashProgressPayload(const FlashProgress& progress) {
  Json payload = {
      {"stage", progress.stage},
      {"progress", progress.progress},
      {"message", progress.message},
  };
  // An optional field is added only when it holds a value, so an unknown one leaves its key out; a
  // zero still appears.
  if (progress.bytesPerSecond) payload["bytesPerSecond"] = *progress.bytesPerSecond;
  if (progress.etaSeconds) payload["etaSeconds"] = *progress.etaSeconds;
  if (progress.bytesDone) payload["bytesDone"] = *progress.bytesDone;
  if (progress.bytesTotal) payload["bytesTotal"] = *progress.bytesTotal;
  if (progress.filesDone) payload["filesDone"] = *progress.filesDone;
  if (progress.filesTotal) payload["filesTotal"] = *progress.filesTotal;
  return payload;
}

}  // namespace brevault::usb
