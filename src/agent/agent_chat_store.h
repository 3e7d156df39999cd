// chats.json: the list of assistant chats, the service methods over it and the recording steps of
// a run. Every change is a whole read-modify-write under the chat-store lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/agent_chat.h"
#include "common/error.h"

namespace brevault {

struct App;

Result<std::vector<AgentChat>> ListAgentChats(App& app);
Result<AgentChat> CreateAgentChat(App& app, std::string title);
Result<AgentChat> RenameAgentChat(App& app, std::string chatId, std::string title);
Status DeleteAgentChat(App& app, std::string chatId);
Status DeleteAllAgentChats(App& app);

// Steps of the run lifecycle. Only the user message reports failures.
Status recordAgentUserMessage(App& app, const std::string& chatId, const std::string& runId,
                              const std::string& text);
void recordAgentAssistantMessage(App& app, const std::string& chatId, const std::string& runId,
                                 const std::string& text, const std::string& status,
                                 const std::vector<AgentChatMessagePart>& parts);
void recordAgentChatTokenUsage(App& app, const std::string& chatId, int64_t tokensUsed,
                               int64_t contextWindowTokens, double percent);

// The worker's session file of a chat (the id is checked and trimmed first).
Result<std::filesystem::path> agentSessionFilePath(std::string_view chatId);

// The caller holds the chat-store lock. A missing or blank file is an empty list.
Result<std::vector<AgentChat>> readAgentChatsFileUnlocked();
Status writeAgentChatsFileAtomicUnlocked(const std::vector<AgentChat>& chats);

// Now in local time, as chat timestamps are written.
std::string AgentChatTimestamp();

}  // namespace brevault
