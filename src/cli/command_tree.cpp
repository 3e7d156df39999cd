#include <CLI/CLI.hpp>

#include "cli/command.h"

namespace brevault::cli {

CLI::App* AddLeaf(CLI::App& group, const std::string& name, const std::string& description,
                  CommandSlot& slot, std::function<Command()> make) {
  CLI::App* leaf = group.add_subcommand(name, description);
  leaf->callback([&slot, make = std::move(make)] { slot = make(); });
  return leaf;
}

void AddCommands(CLI::App& root, CommandSlot& slot) {
  // Set before the subcommands are added: each inherits them. Global options are taken after the
  // command too, as git-style tools take them; one command per run.
  root.footer(kExitCodesHelp);
  root.fallthrough();
  root.require_subcommand(0, 1);
  AddImageCommands(root, slot);
  AddLibraryCommands(root, slot);
  AddTemplateCommands(root, slot);
  AddUsbCommands(root, slot);
}

}  // namespace brevault::cli
