// Stand-in for wpeinit, drvload, bcdboot and wpeutil: records the call and succeeds with the
// real tool's closing line, or fails when BREVAULT_WINPE_FAIL names it.
#include <string>
#include <vector>

#include "standin.h"

using namespace standin;

namespace {

std::string LastArgument(const std::vector<std::string>& args) {
  return args.empty() ? std::string() : args.back();
}

std::string SuccessText(const std::string& name, const std::vector<std::string>& args) {
  if (name == "drvload") return "DrvLoad: Successfully loaded " + LastArgument(args) + ".\r\n";
  if (name == "bcdboot") return "Boot files successfully created.\r\n";
  return "";
}

std::string FailureText(const std::string& name, const std::vector<std::string>& args) {
  if (name == "drvload") {
    return "DrvLoad: Unable to load " + LastArgument(args) + " (Error 0x80070002).\r\n";
  }
  if (name == "bcdboot") return "Failure when attempting to copy boot files.\r\n";
  return name + ": the operation failed.\r\n";
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  LogCall(args);
  std::string name = ProgramName();
  if (Failing()) {
    Print(FailureText(name, args));
    return 1;
  }
  Print(SuccessText(name, args));
  return 0;
}
