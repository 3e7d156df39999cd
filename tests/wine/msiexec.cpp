// Stand-in for msiexec.exe: records the call and exits as Windows Installer would for the package
// named after /i (or /package): 3010 (restart required) when its file name holds "reboot",
// 1603 (fatal error) when it holds "fail", else 0.
#include <filesystem>
#include <string>
#include <vector>

#include "standin.h"

using namespace standin;

namespace {

std::string PackageName(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    std::string option = Lower(args[i]);
    if (option == "/i" || option == "/package" || option == "-i") {
      return Lower(PathOf(args[i + 1]).filename().string());
    }
  }
  return "";
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  LogCall(args);
  std::string package = PackageName(args);
  if (Failing() || package.find("fail") != std::string::npos) return 1603;
  if (package.find("reboot") != std::string::npos) return 3010;
  return package.empty() ? 1639 : 0;  // 1639: invalid command line
}
