// Saving a chat as a Markdown document.
#pragma once

#include <string>
#include <string_view>

#include "agent/agent_chat.h"
#include "common/error.h"

namespace brevault {

struct App;

// Asks for a destination with the save dialog and writes the chat there; a cancelled dialog is
// success. `chosenPath` set: the front end already asked with its in-page dialog (no window).
Status ExportAgentChatAsMarkdown(App& app, std::string chatId);
Status ExportAgentChatAsMarkdownTo(App& app, std::string chatId, const std::string& chosenPath);

// The file name (without ".md") suggested for a chat title.
std::string sanitizeAgentChatExportFilename(std::string_view title);
std::string renderAgentChatMarkdown(const AgentChat& chat);
void writeAgentChatMessagePartMarkdown(std::string& out, const AgentChatMessagePart& part);
void writeAgentChatToolPartMarkdown(std::string& out, const AgentChatMessagePart& part);

}  // namespace brevault
