// The assistant's chat records as chats.json stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace brevault {

struct AgentChatToolApproval {
  bool approved = false;
  std::string reason{};
};

struct AgentChatMessagePart {
  std::string type{};  // "text", "reasoning" or "tool"
  std::string text{};
  std::string toolCallId{};
  std::string toolName{};
  std::string state{};
  Json input{};  // an object, or null when absent
  std::string output{};
  std::string errorText{};
  std::optional<AgentChatToolApproval> approval{};
};

struct AgentChatMessage {
  std::string id{};
  std::string role{};
  std::string text{};
  std::vector<AgentChatMessagePart> parts{};
  std::string createdAt{};
  std::string status{};
};

struct AgentChatTokenUsage {
  int64_t tokensUsed = 0;
  int64_t contextWindowTokens = 0;
  double percent = 0;
};

struct AgentChat {
  std::string id{};
  std::string title{};
  bool customTitle = false;
  std::string createdAt{};
  std::string updatedAt{};
  std::vector<AgentChatMessage> messages{};
  std::optional<AgentChatTokenUsage> tokenUsage{};
};

// Keys in the stored order; empty optional members are left out.
void to_json(Json& json, const AgentChatToolApproval& approval);
void to_json(Json& json, const AgentChatMessagePart& part);
void to_json(Json& json, const AgentChatMessage& message);
void to_json(Json& json, const AgentChatTokenUsage& usage);
void to_json(Json& json, const AgentChat& chat);

// Keys match without regard to case; unknown keys are ignored; a value of the wrong type throws.
void from_json(const Json& json, AgentChatToolApproval& approval);
void from_json(const Json& json, AgentChatMessagePart& part);
void from_json(const Json& json, AgentChatMessage& message);
void from_json(const Json& json, AgentChatTokenUsage& usage);
void from_json(const Json& json, AgentChat& chat);

}  // namespace brevault
