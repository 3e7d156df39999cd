/*
 * Stands between the erase and the stick. With --yes it returns success at once. When standard
 * input is not a terminal it refuses with kExitRefused. Otherwise it shows the drive's name and
 * details, reads one line and succeeds only if the trimmed line equals the name exactly.
 */
#include "cli/confirm_erase.h"

#include <fmt/format.h>

#include <istream>
#include <ostream>

#include "cli/drive_text.h"
#include "common/text.h"

namespace brevault::cli {

std::expected<void, CommandFailure> ConfirmErase(const Json& drive, bool yes, Console& console) {
  if (yes) return {};
  std::string name = drive.value("name", std::string());
  if (!console.inputIsTerminal) {
    return CommandFailed(kExitRefused,
                         fmt::format("refusing to erase {} without --yes: standard input is not "
                                     "a terminal, so nobody can confirm",
                                     name));
  }
  console.prompt << fmt::format(
      "Everything on {} ({}) will be erased.\nType the drive's name to continue: ", name,
      DriveDetails(drive));
  // The flush makes the prompt appear before getline blocks waiting for input.
  console.prompt.flush();
  std::string typed;
  std::getline(console.in, typed);
  // Only surrounding spaces are forgiven; the comparison is case-sensitive.
  if (TrimSpace(typed) != name) {
    return CommandFailed(kExitRefused,
                         fmt::format("the typed name does not match {}: nothing was erased", name));
  }
  return {};
}

}  // namespace brevault::cli
