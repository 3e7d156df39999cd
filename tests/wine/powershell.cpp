// Stand-in for powershell.exe: records the call and the text of the script it was given (after
// -File, or the first argument naming a .ps1 file), runs nothing, and exits with N when the
// script holds a line "exit N".
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "standin.h"

using namespace standin;

namespace {

std::optional<std::string> ScriptPath(const std::vector<std::string>& args) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (Lower(args[i]) == "-file") return args[i + 1];
  }
  for (const std::string& arg : args) {
    size_t end = Lower(arg).find(".ps1");
    if (end == std::string::npos) continue;
    size_t begin = arg.find_last_of("'\"", end);
    begin = begin == std::string::npos || begin > end ? 0 : begin + 1;
    if (begin == 0 && arg.starts_with("& ")) begin = 2;
    return arg.substr(begin, end + 4 - begin);
  }
  return std::nullopt;
}

int ExitCodeOf(const std::string& script) {
  for (const std::string& line : Lines(script)) {
    std::string text = Lower(Trim(line));
    if (text.starts_with("exit ")) return std::atoi(text.c_str() + 5);
  }
  return 0;
}

}  // namespace

int main() {
  std::vector<std::string> args = Arguments();
  std::optional<std::string> path = ScriptPath(args);
  std::optional<std::string> script = path ? ReadText(PathOf(*path)) : std::nullopt;
  if (path && !script) {
    LogCall(args, "(script not found: " + *path + ")");
    Print("The argument '" + *path + "' to the -File parameter does not exist.\r\n");
    return 1;
  }
  // PowerShell takes a byte-order mark for the encoding, not for text of the script.
  std::string text = script.value_or("");
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  LogCall(args, text);
  if (Failing()) return 1;
  return script ? ExitCodeOf(*script) : 0;
}
