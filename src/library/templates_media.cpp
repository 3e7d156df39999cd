#include "library/templates_media.h"

#include "library/templates_store.h"
#include "platform/file_system.h"

namespace brevault {

Status copyTemplateToMedia(const fs::path& source, const fs::path& destination) {
  Result<Template> record = readTemplateFile(source, "failed to read deployment template",
                                             "failed to parse deployment template");
  if (!record) return Fail(record.error());
  if (Status written = platform::WriteFile(destination, serializeTemplate(*record), 0644);
      !written) {
    return Fail("failed to write deployment template", written.error());
  }
  return Ok();
}

}  // namespace brevault
