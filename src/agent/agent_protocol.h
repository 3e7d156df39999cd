// The lines the worker prints, read into one envelope, and what the service reads from tool calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace brevault {

struct PiToolResultBlock {
  std::string type;
  std::string text;
};

// Every key optional: absent ones read as empty, false or null.
struct piRpcEnvelope {
  std::string id;
  std::string type;
  std::string command;
  bool success = false;
  std::string error;
  bool aborted = false;
  std::string method;
  std::string title;
  std::string toolCallId;
  std::string toolName;
  Json args;  // an object, or null
  std::vector<PiToolResultBlock> resultContent;
  bool isError = false;
  std::string messageEventType;
  std::string messageEventDelta;
  Json message;  // kept as sent; null when absent
  Json data;     // kept as sent; null when absent
};

// None for a line that is not a JSON object or whose known keys carry other types.
std::optional<piRpcEnvelope> ParsePiRpcLine(std::string_view line);

// The non-empty "text" blocks of a tool result, escapes removed, one per line.
std::string extractPiToolOutputText(const std::vector<PiToolResultBlock>& content);

// A "read" of a file inside the agent folder's "skills" subfolder.
bool isAgentSkillFileRead(const std::filesystem::path& agentDir, std::string_view toolName,
                          const Json& args);

}  // namespace brevault
