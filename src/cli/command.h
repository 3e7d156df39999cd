// One runnable command of the command line, chosen while the arguments are parsed and run once
// the service is ready.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "cli/service_caller.h"

namespace CLI {
class App;
}

namespace brevault::cli {

// Where a confirmation question is asked and answered.
struct Console {
  bool inputIsTerminal = false;
  std::istream& in;
  std::ostream& prompt;
};

struct CommandContext {
  const ServiceCaller& service;
  Output& output;
  Console& console;
};

struct Command {
  std::function<CommandResult(CommandContext&)> run;
  TextFormatter text{};         // the result as text; unset prints the JSON
  TextFormatter detailsText{};  // what a failure found (CommandFailure::details) as text
};

using CommandSlot = std::optional<Command>;

// Adds a command `name` below `group`. `make` is called when the command is chosen, after its
// options are parsed; its options live in what `make` captures.
CLI::App* AddLeaf(CLI::App& group, const std::string& name, const std::string& description,
                  CommandSlot& slot, std::function<Command()> make);

void AddImageCommands(CLI::App& root, CommandSlot& slot);
void AddLibraryCommands(CLI::App& root, CommandSlot& slot);
void AddTemplateCommands(CLI::App& root, CommandSlot& slot);
void AddUsbCommands(CLI::App& root, CommandSlot& slot);

// Every command, below the program's own options.
void AddCommands(CLI::App& root, CommandSlot& slot);

}  // namespace brevault::cli
