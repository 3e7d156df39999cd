// templates: the deployment templates.
#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/file_argument.h"
#include "library/templates_model.h"

namespace brevault::cli {

namespace {

// One line per template, "Name  (N accounts)", with the singular "account" only when AccountCount
// is 1; a missing count prints as 0 accounts.
std::string ListText(const Json& templates) {
  if (templates.empty()) return "No templates yet.";
  std::string text;
  for (const Json& info : templates) {
    int accounts = info.value("AccountCount", 0);
    text += fmt::format("{}  ({} account{})\n", info.value("Name", std::string()), accounts,
                        accounts == 1 ? "" : "s");
  }
  return text;
}

// The template as stored, with what the editor would have asked for ("warnings": [{"kind",
// "message"}]); saving is not refused for it, as the file may be finished later.
Json WithWarnings(Json stored) {
  Json warnings = Json::array();
  // If the stored JSON does not parse as a Template, the result still gets an empty "warnings"
  // array instead of failing.
  if (Result<Template> record = parseTemplate(stored.dump())) {
    for (const TemplateWarning& warning : templateWarnings(*record)) {
      warnings.push_back(Json{{"kind", warning.kind}, {"message", warning.message}});
    }
  }
  stored["warnings"] = std::move(warnings);
  return stored;
}

std::string SavedText(const Json& saved) {
  std::string text = "Saved " + saved.value("name", std::string());
  for (const Json& warning : saved.value("warnings", Json::array())) {
    // Each warning goes on its own line after "Saved <name>", formatted by WarningText.
    text += "\n" + WarningText(warning);
  }
  return text;
}

struct TemplateSaveOptions {
  std::string name;
  std::string file;
};

// The file holds {"accounts", "taskSequence", "autoDownloadDrivers"} as `templates show` prints
// them; other keys are ignored. Saving updates a template of that name or creates one.
CommandResult SaveTemplate(CommandContext& context, const TemplateSaveOptions& options) {
  // Without --file the record stays an empty object, so every field below takes its fallback:
  // accounts null, an empty task sequence and autoDownloadDrivers true.
  Json record = Json::object();
  if (!options.file.empty()) {
    Result<std::string> text = ReadFileArgument(options.file);
    if (!text) return CommandFailed(kExitFailed, text.error().message());
    // Unparseable text becomes a null Json, which fails the object check and exits with
    // kExitUsage, the same as valid JSON that is not an object; a read failure is kExitFailed
    // instead.
    record = ParseJson(*text).value_or(Json());
    if (!record.is_object()) {
      return CommandFailed(kExitUsage, options.file + " does not hold a JSON object");
    }
  }
  // Only the key's presence is checked, so a key holding null or a value of the wrong type is sent
  // as it is.
  auto field = [&record](const char* key, Json fallback) {
    return record.contains(key) ? record[key] : fallback;
  };
  Json accounts = field("accounts", nullptr);
  Json tasks = field("taskSequence", Json::array());
  Json drivers = field("autoDownloadDrivers", true);

  CommandResult listed = context.service.Call("ListTemplates", Json::array());
  if (!listed) return listed;
  bool exists = false;
  // Names are compared exactly; the loop visits every entry rather than stopping at the first
  // match.
  for (const Json& info : *listed) exists |= info.value("Name", std::string()) == options.name;
  // UpdateTemplate takes the name twice, one argument more than CreateTemplate, and both are the
  // NAME given.
  CommandResult saved =
      exists ? context.service.Call("UpdateTemplate", Json::array({options.name, options.name,
                                                                   accounts, tasks, drivers}))
             : context.service.Call("CreateTemplate",
                                    Json::array({options.name, accounts, tasks, drivers}));
  if (!saved) return saved;
  // The template is read back after saving so the output shows what the service stored, not what
  // was sent.
  CommandResult stored = context.service.Call("GetTemplate", Json::array({options.name}));
  if (!stored) return stored;
  return WithWarnings(std::move(*stored));
}

}  // namespace

// Registers the templates group, which, like the other groups, needs exactly one leaf.
void AddTemplateCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* templates = root.add_subcommand("templates", "the deployment templates");
  templates->require_subcommand(1);

  AddLeaf(*templates, "list", "the templates with their account counts", slot, [] {
    return Command{[](CommandContext& c) { return c.service.Call("ListTemplates", Json::array()); },
                   ListText};
  });

  auto shown = std::make_shared<std::string>();
  // No text formatter is set, so `templates show` prints the stored JSON.
  AddLeaf(*templates, "show", "one template as JSON", slot,
          [shown] {
            return Command{[shown](CommandContext& c) {
              return c.service.Call("GetTemplate", Json::array({*shown}));
            }};
          })
      ->add_option("NAME", *shown, "the template's name")
      ->required();

  auto save = std::make_shared<TemplateSaveOptions>();
  CLI::App* saveCommand =
      AddLeaf(*templates, "save", "create a template or update the one of that name", slot, [save] {
        return Command{[save](CommandContext& c) { return SaveTemplate(c, *save); }, SavedText};
      });
  saveCommand->add_option("NAME", save->name, "the template's name")->required();
  saveCommand->add_option("--file", save->file,
                          "JSON with accounts, taskSequence and autoDownloadDrivers, as `templates "
                          "show` prints them (- for standard input); without it an empty template");

  auto deleted = std::make_shared<std::string>();
  AddLeaf(*templates, "delete", "delete a template", slot,
          [deleted] {
            // The message uses the parsed NAME rather than anything from the service's reply.
            return Command{[deleted](CommandContext& c) {
                             return c.service.Call("DeleteTemplate", Json::array({*deleted}));
                           },
                           [deleted](const Json&) { return "Deleted " + *deleted; }};
          })
      ->add_option("NAME", *deleted, "the template's name")
      ->required();
}

}  // namespace brevault::cli
