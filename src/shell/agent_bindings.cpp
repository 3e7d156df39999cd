#include "shell/agent_bindings.h"

#include "agent/agent_chat_store.h"
#include "agent/agent_export.h"
#include "agent/agent_run.h"
#include "app/app.h"
#include "shell/binding.h"

namespace brevault {

namespace {

// One argument: the export asks with the window's dialog. Two: the second is the path the page's
// own save dialog chose, for a session without a window.
CallResult ExportChat(App& app, const Json& args) {
  if (!args.is_array() || args.empty() || args.size() > 2 || !args[0].is_string() ||
      (args.size() == 2 && !args[1].is_string())) {
    return std::unexpected(CallError{CallFailure::kBadRequest,
                                     "method ExportAgentChatAsMarkdown expects a chat id and an "
                                     "optional destination path"});
  }
  std::string chatId = args[0].get<std::string>();
  Status exported = args.size() == 2
                        ? ExportAgentChatAsMarkdownTo(app, chatId, args[1].get<std::string>())
                        : ExportAgentChatAsMarkdown(app, chatId);
  return binding_detail::ToAnswer(std::move(exported));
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
