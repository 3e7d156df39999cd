// Deployment templates: the service methods over the templates folder, one file per template.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "library/templates_model.h"

namespace brevault {

struct App;

// "deployment templates are busy while another template change or USB flash is in progress"
extern const Error ErrTemplatesBusy;

// The template files, sorted by file name; never fails (an empty list instead). A file that does
// not parse is still listed, with no accounts.
std::vector<TemplateInfo> ListTemplates(App& app);
Result<Template> GetTemplate(App& app, const std::string& name);

// The four changes try `flashMu` (held by a running flash or another deployment-data change) and
// refuse with ErrTemplatesBusy instead of waiting. Every check runs before the first write.
Status CreateTemplate(App& app, const std::string& name,
                      const std::optional<std::vector<Account>>& accounts,
                      const std::vector<TemplateTask>& taskSequence, bool autoDownloadDrivers);
Status UpdateTemplate(App& app, const std::string& currentName, const std::string& name,
                      const std::optional<std::vector<Account>>& accounts,
                      const std::vector<TemplateTask>& taskSequence, bool autoDownloadDrivers);
Status DeleteTemplate(App& app, const std::string& name);
Status DeleteAllTemplates(App& app);

}  // namespace brevault
