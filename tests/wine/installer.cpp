// Stand-in installer, built once per installer kind: each build carries the mark of the tool that
// makes such installers (Inno Setup's and NSIS's texts, WiX Burn's ".wixburn" section), or none.
// It records its call and exits 2 when its file name holds "fail", 3010 when it holds "reboot",
// else 0.
#include <cstring>
#include <string>
#include <vector>

#include "standin.h"

using namespace standin;

namespace {

#if defined(STANDIN_INNO)
// The setup loader's data header name and the version-information comment of Inno Setup builds.
__attribute__((used)) const char kMark[] =
    "Inno Setup Setup Data (6.2.2)\0This installation was built with Inno Setup.";
#elif defined(STANDIN_NSIS)
// The first-header signature and the banner text of NSIS installers.
__attribute__((used)) const char kMark[] = "NullsoftInst\0Nullsoft Install System v3.09";
#elif defined(STANDIN_BURN)
// A Burn bundle keeps its container table in a section of its own; it starts with the magic
// number 0x00f14300 and the format version 2.
__attribute__((used, section(".wixburn")))
const unsigned char kMark[64] = {0x00, 0x43, 0xf1, 0x00, 0x02, 0x00, 0x00, 0x00};
#else
const char kMark[] = "";
#endif

int ExitCodeFor(const std::string& name) {
  if (name.find("fail") != std::string::npos) return 2;
  if (name.find("reboot") != std::string::npos) return 3010;
  return 0;
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  LogCall(args);
  // Keeps the mark referenced, so no linker drops it.
  if (args.size() == 1 && args[0] == "--mark-size") Print(std::to_string(sizeof kMark) + "\r\n");
  return ExitCodeFor(ProgramName());
}
