// drivers, scripts and software: the deployment library.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "cli/command.h"
#include "cli/file_argument.h"

namespace brevault::cli {

namespace {

// Appends one line per node, indented two spaces per depth level, with "/" after directories; e.g.
// folder "a" holding file "b" gives "a/" then "  b".
void TreeLines(const Json& nodes, int depth, std::string& text) {
  for (const Json& node : nodes) {
    bool folder = node.value("isDirectory", false);
    text += std::string(depth * 2, ' ') + node.value("name", std::string()) + (folder ? "/" : "") +
            "\n";
    // Children are walked whatever isDirectory says, so a file node carrying children still lists
    // them.
    if (node.contains("children")) TreeLines(node["children"], depth + 1, text);
  }
}

std::string TreeText(const Json& nodes) {
  std::string text;
  TreeLines(nodes, 0, text);
  return text;
}

// One name per line; `none` when there are none, so an empty library never prints nothing.
std::string NamesText(const Json& records, const char* key, const char* none) {
  // `none` is returned without a trailing newline, unlike the listed names.
  if (records.empty()) return none;
  std::string text;
  for (const Json& record : records) text += record.value(key, std::string()) + "\n";
  return text;
}

std::string DownloadsText(const Json& records) {
  // Each package prints as "packageId  version  status" separated by two spaces, with missing
  // fields as empty strings.
  if (records.empty()) return "No software downloaded yet.";
  std::string text;
  for (const Json& record : records) {
    text +=
        fmt::format("{}  {}  {}\n", record.value("packageId", std::string()),
                    record.value("version", std::string()), record.value("status", std::string()));
  }
  return text;
}

// Builds a command whose text output is the fixed message `what`, ignoring whatever the service
// returned.
Command Done(std::function<CommandResult(CommandContext&)> run, std::string what) {
  return Command{std::move(run), [what](const Json&) { return what; }};
}

void AddDriverCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* drivers = root.add_subcommand("drivers", "the WinPE driver library");
  drivers->require_subcommand(1);

  auto paths = std::make_shared<std::vector<std::string>>();
  AddLeaf(*drivers, "import", "copy driver files and folders into the library", slot,
          [paths] {
            return Done(
                [paths](CommandContext& c) {
                  // The whole path list is sent as one array argument, so ImportPEDrivers receives
                  // a single nested array.
                  return c.service.Call("ImportPEDrivers", Json::array({*paths}));
                },
                "Drivers imported");
          })
      ->add_option("PATH", *paths, "files or folders to import")
      ->required();

  AddLeaf(*drivers, "list", "the driver library as a tree", slot, [] {
    return Command{
        [](CommandContext& c) { return c.service.Call("GetPEDriverTree", Json::array()); },
        TreeText};
  });

  auto relative = std::make_shared<std::string>();
  AddLeaf(*drivers, "delete", "delete one file or folder of the library", slot,
          [relative] {
            // Done is built inside make, which runs after the options are parsed, so "Deleted " +
            // *relative already holds the given path.
            return Done(
                [relative](CommandContext& c) {
                  return c.service.Call("DeletePEDriver", Json::array({*relative}));
                },
                "Deleted " + *relative);
          })
      ->add_option("PATH", *relative,
                   "the entry's path inside the library, as `drivers list` shows")
      ->required();
}

// Collected options of `scripts save`; --file and --content exclude each other.
struct ScriptSaveOptions {
  std::string name;
  std::string file;
  std::string content;
  bool autoSoftwareInstall = false;
  std::vector<std::string> assets;
};

// Creates the script, or updates it in place keeping its assets, adding the new ones at
// custom/<name>/<file name>.
CommandResult SaveScript(CommandContext& context, const ScriptSaveOptions& options) {
  // When --file is given its contents replace --content, and a read failure ends the command with
  // kExitFailed.
  std::string content = options.content;
  if (!options.file.empty()) {
    Result<std::string> read = ReadFileArgument(options.file);
    if (!read) return CommandFailed(kExitFailed, read.error().message());
    content = *read;
  }
  Json pending = Json::array();
  // currentName stays empty unless a listed script has exactly this name; it is sent as the first
  // SaveScript argument, empty for a new script.
  std::string currentName;
  CommandResult listed = context.service.Call("ListScripts", Json::array());
  if (!listed) return listed;
  // Every listed script with that name contributes its assets, not only the first match.
  for (const Json& script : *listed) {
    if (script.value("name", std::string()) != options.name) continue;
    currentName = options.name;
    // Existing assets go back with their stored location and an empty sourcePath; only the new
    // ones below carry a source file.
    for (const Json& asset : script.value("assets", Json::array())) {
      pending.push_back({{"fileName", asset.value("fileName", std::string())},
                         {"location", asset.value("location", std::string())},
                         {"sourcePath", ""}});
    }
  }
  for (const std::string& asset : options.assets) {
    // Relative asset paths are resolved against this process's working directory before being
    // sent; e.g. asset "img/logo.png" for script "Setup" gets location custom/Setup/logo.png.
    std::filesystem::path source = std::filesystem::absolute(asset);
    std::string fileName = source.filename().string();
    pending.push_back({{"fileName", fileName},
                       {"location", "custom/" + options.name + "/" + fileName},
                       {"sourcePath", source.string()}});
  }
  return context.service.Call(
      "SaveScript",
      Json::array({currentName, options.name, options.autoSoftwareInstall, content, pending}));
}

void AddScriptCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* scripts = root.add_subcommand("scripts", "the deployment script library");
  scripts->require_subcommand(1);

  AddLeaf(*scripts, "list", "the scripts by name", slot, [] {
    return Command{[](CommandContext& c) { return c.service.Call("ListScripts", Json::array()); },
                   [](const Json& list) { return NamesText(list, "name", "No scripts yet."); }};
  });

  auto save = std::make_shared<ScriptSaveOptions>();
  CLI::App* saveCommand =
      AddLeaf(*scripts, "save", "create a script or update one of that name", slot, [save] {
        return Command{
            [save](CommandContext& c) { return SaveScript(c, *save); },
            [](const Json& script) { return "Saved " + script.value("name", std::string()); }};
      });
  // These options write into the shared ScriptSaveOptions, which the command lambda also holds, so
  // SaveScript sees the parsed values.
  saveCommand->add_option("NAME", save->name, "the script's name")->required();
  CLI::Option* file = saveCommand->add_option("--file", save->file,
                                              "read the PowerShell script from FILE (- for "
                                              "standard input)");
  // excludes makes the parser reject a run that passes both --content and --file.
  saveCommand->add_option("--content", save->content, "the PowerShell script itself")
      ->excludes(file);
  saveCommand->add_flag("--auto-software-install", save->autoSoftwareInstall,
                        "install the template's software instead of running a script");
  saveCommand->add_option("--asset", save->assets,
                          "a file to carry beside the script (repeatable); kept at "
                          "custom/NAME/<file name>");

  auto name = std::make_shared<std::string>();
  AddLeaf(*scripts, "delete", "delete a script and its asset files", slot,
          [name] {
            // As with drivers delete, the message is built from the parsed name when make runs.
            return Done(
                [name](CommandContext& c) {
                  return c.service.Call("DeleteScript", Json::array({*name}));
                },
                "Deleted " + *name);
          })
      ->add_option("NAME", *name, "the script's name")
      ->required();
}

void AddSoftwareCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* software = root.add_subcommand("software", "downloaded software packages");
  software->require_subcommand(1);
  // software has one leaf, yet require_subcommand(1) still makes `software` alone a usage error.
  AddLeaf(*software, "list", "the downloaded packages", slot, [] {
    return Command{
        [](CommandContext& c) { return c.service.Call("GetDownloadedSoftware", Json::array()); },
        DownloadsText};
  });
}

}  // namespace

// Registers drivers, scripts and software in that order under the root.
void AddLibraryCommands(CLI::App& root, CommandSlot& slot) {
  AddDriverCommands(root, slot);
  AddScriptCommands(root, slot);
  AddSoftwareCommands(root, slot);
}

}  // namespace brevault::cli
