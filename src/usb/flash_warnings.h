// What a flash would put on the stick that the deployment engine will not deploy the way the user
// may expect. The Flash screen and `usb flash` both show these words before the wipe; they are
// warnings, not refusals: the user may flash anyway.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "library/templates_model.h"

namespace brevault {

struct App;

inline constexpr const char* kEditionWarning = "edition";
inline constexpr const char* kAdministratorWarning = "administrator";

struct FlashWarning {
  std::string kind;          // "edition" or "administrator"
  std::string templateName;  // the template an "administrator" warning is about
  std::string message;
};
// {"kind", "template", "message"}.
void to_json(Json& json, const FlashWarning& warning);

// The warnings for a flash of `templateNames` with the workspace as it is now. A template that
// cannot be read is left out: the flash refuses it with its own message.
std::vector<FlashWarning> GetFlashWarnings(App& app, std::vector<std::string> templateNames);

namespace usb {

// The edition choice of the workspace.
struct EditionChoice {
  bool selected = false;
  int64_t editions = 0;  // images in install.wim; 0 when it cannot be read
};

struct NamedTemplate {
  std::string name;  // as selected
  Template record;
};

// Without a chosen edition the stick carries every edition, and the engine asks on the PC which
// one to install (one alone it takes); a template without an Administrator account the engine
// refuses.
std::vector<FlashWarning> flashWarnings(const EditionChoice& edition,
                                        const std::vector<NamedTemplate>& templates);

}  // namespace usb
}  // namespace brevault
