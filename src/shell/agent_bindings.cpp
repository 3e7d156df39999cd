#include "shell/agent_bindings.h"

#include <fmt/format.h>

#include <filesystem>

#include "agent/agent_chat_store.h"
#include "agent/agent_export.h"
#include "agent/agent_run.h"
#include "agent/agent_run_status.h"
#include "app/app.h"
#include "shell/binding.h"

namespace brevault {

namespace {

// The page names the destination as text: a NUL would cut it short where the system reads it,
// and a relative path would land in whatever folder the service runs in.
Status CheckExportDestination(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return Refuse("failed to write exported chat: destination path contains a NUL byte");
  }
  if (!path.empty() && !std::filesystem::path(path).is_absolute()) {
    return Refuse(fmt::format(
        "failed to write exported chat: destination {} is not an absolute path", Quote(path)));
  }
  return Ok();
}

// One argument: the export asks with the window's dialog, which asks before replacing a file.
// Two or three: the path the page's own save dialog chose, for a session without a window, and
// whether that dialog had the user confirm replacing an existing file (false when left out).
CallResult ExportChat(App& app, const Json& args) {
  bool valid = args.is_array() && !args.empty() && args.size() <= 3 && args[0].is_string() &&
               (args.size() < 2 || args[1].is_string()) &&
               (args.size() < 3 || args[2].is_boolean());
  if (!valid) {
    return std::unexpected(CallError{CallFailure::kBadRequest,
                                     "method ExportAgentChatAsMarkdown expects a chat id, an "
                                     "optional destination path and an optional overwrite flag"});
  }
  std::string chatId = args[0].get<std::string>();
  if (args.size() == 1) return binding_detail::ToAnswer(ExportAgentChatAsMarkdown(app, chatId));
  std::string destination = args[1].get<std::string>();
  if (Status usable = CheckExportDestination(destination); !usable) {
    return binding_detail::ToAnswer(std::move(usable));
  }
  bool overwrite = args.size() == 3 && args[2].get<bool>();
  return binding_detail::ToAnswer(ExportAgentChatAsMarkdownTo(app, chatId, destination, overwrite));
}

}  // namespace

void RegisterAgentMethods(MethodRegistry& registry) {
  Bind(registry, "ListAgentChats", &ListAgentChats);
  Bind(registry, "CreateAgentChat", &CreateAgentChat);
  Bind(registry, "RenameAgentChat", &RenameAgentChat);
  Bind(registry, "DeleteAgentChat", &DeleteAgentChat);
  Bind(registry, "DeleteAllAgentChats", &DeleteAllAgentChats);
  Bind(registry, "GetDefaultAgentModel", &GetDefaultAgentModel);
  Bind(registry, "StartAgentRun", &StartAgentRun);
  Bind(registry, "RespondAgentToolApproval", &RespondAgentToolApproval);
  Bind(registry, "StopAgentRun", &StopAgentRun);
  Bind(registry, "GetActiveAgentRun", &GetActiveAgentRun);
  Bind(registry, "ShutdownAgent", &ShutdownAgent);
  registry.Add("ExportAgentChatAsMarkdown", ExportChat);
}

void ConnectAgentSaveDialog(App& app, NativeShell* native) {
  AgentSaveDialog dialog;
  if (native) {
    dialog = [native](const AgentSaveDialogRequest& request) -> Result<std::string> {
      FileDialogOptions options;
      options.defaultFilename = request.suggestedFileName;
      options.filters.push_back({request.filterName, request.filterPattern});
      return native->SaveFile(options);
    };
  }
  std::lock_guard lock(app.agent.saveFileDialogMu);
  app.agent.saveFileDialog = std::move(dialog);
}

}  // namespace brevault
