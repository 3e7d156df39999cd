// The image list as wimlib-imagex prints it for a WIM file.
#include "image/editions_xml.h"
#include "platform/process.h"

namespace brevault {

namespace fs = std::filesystem;

Result<std::vector<WimXmlImage>> ReadWimImages(const fs::path& wimlib, const fs::path& wim) {
  auto run = platform::RunProcess({.command = {wimlib.string(), {"info", wim.string(), "--xml"}}});
  if (Status ran = platform::CheckRun(run, "failed to read WIM info"); !ran)
    return Fail(ran.error());
  Result<std::vector<WimXmlImage>> images = ParseWimXml(DecodeWimXmlOutput(run->out));
  if (!images) return Fail("failed to parse WIM XML", images.error());
  return images;
}

}  // namespace brevault
