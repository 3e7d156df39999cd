// iso and msu: the Windows image workspace.
#include <fmt/format.h>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/image_text.h"

namespace brevault::cli {

namespace {

// The ISO to work on when the user names none: the imported file, not yet extracted.
CommandResult ImportedIsoName(const ServiceCaller& service) {
  // GetImportedIso yields a string; a non-string or empty result means nothing is imported, and
  // the value "extracted" marks a workspace whose ISO is already unpacked, so neither name is
  // returned for extraction.
  CommandResult imported = service.Call("GetImportedIso", Json::array());
  if (!imported) return imported;
  std::string name = imported->is_string() ? imported->get<std::string>() : "";
  if (name.empty()) return CommandFailed(kExitFailed, "no ISO is imported");
  if (name == "extracted")
    return CommandFailed(kExitFailed, "the imported ISO is already extracted");
  return Json(name);
}

// Runs `method` on the given name, or on the imported ISO's name when none was given, and returns
// {"filename": name} so the formatter can report which file was handled; a failure from either
// call is returned unchanged.
CommandResult WithIsoName(CommandContext& context, const std::string& given, const char* method) {
  CommandResult name =
      given.empty() ? ImportedIsoName(context.service) : CommandResult(Json(given));
  if (!name) return name;
  CommandResult done = context.service.Call(method, Json::array({*name}));
  if (!done) return done;
  return Json{{"filename", *name}};
}

// The editions with the chosen one marked, as the Setup screen marks it.
CommandResult ListEditions(const ServiceCaller& service) {
  CommandResult editions = service.Call("GetWimImages", Json::array());
  if (!editions) return editions;
  // The three calls run in order and the first failure is returned; a selected index that is not
  // an integer is passed on as 0.
  CommandResult index = service.Call("GetSelectedWimIndex", Json::array());
  if (!index) return index;
  CommandResult selection = service.Call("GetEditionSelectionStatus", Json::array());
  if (!selection) return selection;
  return MarkChosenEdition(std::move(*editions),
                           index->is_number_integer() ? index->get<int64_t>() : 0, *selection);
}

// Prints each top-level key as "key: value", strings unquoted and anything else as its JSON dump;
// used for `iso info`.
std::string FieldsText(const Json& record) {
  std::string text;
  for (const auto& [key, value] : record.items()) {
    text +=
        fmt::format("{}: {}\n", key, value.is_string() ? value.get<std::string>() : value.dump());
  }
  return text;
}

void AddIsoCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* iso = root.add_subcommand("iso", "the Windows ISO workspace");
  iso->require_subcommand(1);

  // Each option is bound into a shared_ptr captured by both the make lambda and the command it
  // returns, so the parsed value outlives AddIsoCommands and is read only when the command runs.
  auto source = std::make_shared<std::string>();
  AddLeaf(*iso, "import", "copy a Windows ISO into the workspace", slot,
          [source] {
            return Command{[source](CommandContext& c) {
                             return c.service.Call("ImportIso", Json::array({*source}));
                           },
                           [](const Json& name) {
                             // The import result is expected to be the imported file name as a
                             // JSON string.
                             return fmt::format("Imported {}", name.get<std::string>());
                           }};
          })
      ->add_option("PATH", *source, "the ISO file")
      ->required();

  auto extractName = std::make_shared<std::string>();
  AddLeaf(
      *iso, "extract", "unpack the imported ISO and prepare its boot image", slot,
      [extractName] {
        // ExtractIso's own result is discarded; the text comes from the filename that WithIsoName
        // returns.
        return Command{
            [extractName](CommandContext& c) { return WithIsoName(c, *extractName, "ExtractIso"); },
            [](const Json& r) { return "Extracted " + r["filename"].get<std::string>(); }};
      })
      ->add_option("NAME", *extractName,
                   "the imported ISO's file name (default: the imported one)");

  AddLeaf(*iso, "info", "what the workspace holds", slot, [] {
    return Command{[](CommandContext& c) { return c.service.Call("GetIsoInfo", Json::array()); },
                   FieldsText};
  });

  AddLeaf(*iso, "editions", "the editions of the extracted install image", slot, [] {
    return Command{[](CommandContext& c) { return ListEditions(c.service); }, EditionsText};
  });

  // The index starts at 0 but the option is required, so a parsed value always replaces it before
  // the command runs.
  auto index = std::make_shared<int64_t>(0);
  AddLeaf(*iso, "select", "keep one edition as the install image", slot,
          [index] {
            // After selecting, the selection status is fetched so the formatter can name the
            // chosen edition by its displayName.
            return Command{[index](CommandContext& c) -> CommandResult {
                             CommandResult done =
                                 c.service.Call("SelectWimImage", Json::array({*index}));
                             if (!done) return done;
                             return c.service.Call("GetEditionSelectionStatus", Json::array());
                           },
                           [](const Json& status) {
                             return "Selected " + status.value("displayName", std::string());
                           }};
          })
      ->add_option("INDEX", *index, "the edition's index as `iso editions` lists it")
      ->required();

  auto deleteName = std::make_shared<std::string>();
  AddLeaf(*iso, "delete", "remove the ISO and everything extracted from it", slot,
          [deleteName] {
            return Command{
                [deleteName](CommandContext& c) -> CommandResult {
                  CommandResult imported = c.service.Call("GetImportedIso", Json::array());
                  if (!imported) return imported;
                  // GetImportedIso is called even when NAME is given, so its failure aborts the
                  // delete; without NAME the imported name, "extracted" included, is what gets
                  // deleted.
                  std::string name =
                      deleteName->empty() ? imported->get<std::string>() : *deleteName;
                  // Reached when neither NAME nor the workspace supplies a name.
                  if (name.empty()) return CommandFailed(kExitFailed, "no ISO is imported");
                  CommandResult done = c.service.Call("DeleteIso", Json::array({name}));
                  if (!done) return done;
                  return Json{{"filename", name}};
                },
                [](const Json& r) { return "Deleted " + r["filename"].get<std::string>(); }};
          })
      ->add_option("NAME", *deleteName,
                   "the ISO's file name, or \"extracted\" (default: what the workspace holds)");
}

void AddMsuCommands(CLI::App& root, CommandSlot& slot) {
  CLI::App* msu =
      root.add_subcommand("msu", "a cumulative update package injected into the images");
  msu->require_subcommand(1);

  auto path = std::make_shared<std::string>();
  AddLeaf(*msu, "inject", "inject an update package (.msu) into every image", slot,
          [path] {
            // The status is read back after injecting, so the output matches what `msu status`
            // shows.
            return Command{[path](CommandContext& c) -> CommandResult {
                             CommandResult done = c.service.Call("InjectMsu", Json::array({*path}));
                             if (!done) return done;
                             return c.service.Call("GetMsuInjectStatus", Json::array());
                           },
                           MsuStatusText};
          })
      ->add_option("PATH", *path, "the update package")
      ->required();

  AddLeaf(*msu, "status", "the injected update, if any", slot, [] {
    return Command{
        [](CommandContext& c) { return c.service.Call("GetMsuInjectStatus", Json::array()); },
        MsuStatusText};
  });
}

}  // namespace

// Registers the iso and msu groups; each requires exactly one leaf, so naming a group alone is a
// usage error.
void AddImageCommands(CLI::App& root, CommandSlot& slot) {
  AddIsoCommands(root, slot);
  AddMsuCommands(root, slot);
}

}  // namespace brevault::cli
