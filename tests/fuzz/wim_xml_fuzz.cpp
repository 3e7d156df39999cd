// What `wimlib-imagex info --xml` prints (UTF-16LE): decoding, the image list, the editions and
// the summary end on any bytes, and decoding yields UTF-8.
#include "fuzz_support.h"
#include "image/editions_xml.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string utf8 = DecodeWimXmlOutput(fuzz::AsText(data, size));
  fuzz::Require(fuzz::IsUtf8(utf8), "decoded XML is UTF-8");
  Result<std::vector<WimXmlImage>> images = ParseWimXml(utf8);
  if (!images) return 0;
  for (const WimXmlImage& image : *images) {
    (void)DisplayNameOf(image);
    (void)ArchitectureName(image.arch);
  }
  (void)ListEditions(*images);
  if (!images->empty()) (void)SummarizeImage(images->front());
  return 0;
}
