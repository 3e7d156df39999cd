/*
 * Works out the warnings for a flash: GetFlashWarnings reads the workspace's edition choice and
 * the selected templates, and flashWarnings turns them into at most one edition warning plus one
 * administrator warning for each template without an Administrator account. The reading is
 * forgiving where the flash is strict: duplicate names and templates that fail checkTemplateSource
 * or do not read are dropped silently.
 */
#include "usb/flash_warnings.h"

#include <set>

#include <fmt/format.h>

#include "common/text.h"
#include "image/editions.h"
#include "library/templates_store.h"
#include "usb/flash_payload.h"

namespace brevault {

void to_json(Json& json, const FlashWarning& warning) {
  json = Json{
      {"kind", warning.kind}, {"template", warning.templateName}, {"message", warning.message}};
}

namespace usb {

std::vector<FlashWarning> flashWarnings(const EditionChoice& edition,
                                        const std::vector<NamedTemplate>& templates) {
  std::vector<FlashWarning> warnings;
  // Warned only when nothing was chosen and the image holds more than one edition; with one
  // edition, or an unreadable install.wim giving 0, nothing is said. With 4 images unchosen the
  // message names 4.
  if (!edition.selected && edition.editions > 1) {
    warnings.push_back(
        {kEditionWarning, "",
         fmt::format("No Windows edition was chosen in Setup, so the USB drive carries all {} "
                     "editions of the image and the deployment engine will ask on the PC which "
                     "one to install. Choose an edition in Setup to install it without asking.",
                     edition.editions)});
  }
  for (const NamedTemplate& named : templates) {
    if (HasAdministratorAccount(named.record)) continue;
    warnings.push_back({kAdministratorWarning, named.name,
                        NoAdministratorWarningText(named.name) +
                            " Add an Administrator account to it in Templates."});
  }
  return warnings;
}

}  // namespace usb

namespace {

usb::EditionChoice ReadEditionChoice(App& app) {
  // Once an edition is chosen the count is not needed and stays 0.
  usb::EditionChoice choice{.selected = GetEditionSelectionStatus(app).editionSelected};
  if (choice.selected) return choice;
  // Before a choice the editions listed are install.wim's own.
  if (Result<std::vector<WimImageInfo>> editions = GetWimImages(app)) {
    choice.editions = static_cast<int64_t>(editions->size());
  }
  return choice;
}

std::vector<usb::NamedTemplate> ReadTemplates(const std::vector<std::string>& names) {
  std::vector<usb::NamedTemplate> templates;
  std::set<std::string> seen;
  for (const std::string& name : names) {
    // The first spelling of a name is kept and later case variants are skipped.
    if (!seen.insert(ToLowerAscii(name)).second) continue;
    Result<usb::FlashTemplateSource> source = usb::checkTemplateSource(name);
    if (!source) continue;
    // A template that does not read is left out rather than warned about.
    if (Result<Template> record = readTemplateFile(source->path)) {
      templates.push_back({name, std::move(*record)});
    }
  }
  return templates;
}

}  // namespace

std::vector<FlashWarning> GetFlashWarnings(App& app, std::vector<std::string> templateNames) {
  return usb::flashWarnings(ReadEditionChoice(app), ReadTemplates(templateNames));
}

}  // namespace brevault
