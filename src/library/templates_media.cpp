/*
 * Produces the text of a template for the stick. templateMediaForm reads and parses the stored
 * file, then reserializes it with serializeTemplate. copyTemplateToMedia writes that text with
 * platform::WriteFile.
 */
#include "library/templates_media.h"

#include "library/templates_store.h"
#include "platform/file_system.h"

namespace brevault {

Result<std::string> templateMediaForm(const fs::path& source) {
  Result<Template> record = readTemplateFile(source, "failed to read deployment template",
                                             "failed to parse deployment template");
  if (!record) return Fail(record.error());
  return serializeTemplate(*record);
}

Status copyTemplateToMedia(const fs::path& source, const fs::path& destination) {
  Result<std::string> text = templateMediaForm(source);
  if (!text) return Fail(text.error());
  if (Status written = platform::WriteFile(destination, *text, 0644); !written) {
    return Fail("failed to write deployment template", written.error());
  }
  return Ok();
}

}  // namespace brevault
