// Saving a chat as a Markdown document.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_chat.h"
#include "common/error.h"

namespace brevault {

struct App;

// Asks for a destination with the save dialog and writes the chat there (0600, atomically); a
// cancelled dialog is success. `chosenPath` set: the front end already asked with its in-page
// dialog (no window); an existing file there is replaced only with `overwrite`, else refused
// ("failed to write exported chat: %q already exists").
Status ExportAgentChatAsMarkdown(App& app, std::string chatId);
Status ExportAgentChatAsMarkdownTo(App& app, std::string chatId, const std::string& chosenPath,
                                   bool overwrite);

// The file name (without ".md") suggested for a chat title.
std::string sanitizeAgentChatExportFilename(std::string_view title);
std::string renderAgentChatMarkdown(const AgentChat& chat);
void writeAgentChatMessagePartMarkdown(std::string& out, const AgentChatMessagePart& part);
void writeAgentChatToolPartMarkdown(std::string& out, const AgentChatMessagePart& part);

}  // namespace brevault
