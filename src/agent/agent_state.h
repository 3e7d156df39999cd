// The assistant's share of the service object: the chat-store lock, the run state under the
// agent lock, the current worker, and the replaceable steps tests swap out.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_bridge.h"
#include "agent/agent_chat.h"
#include "common/error.h"

namespace brevault {

struct AgentWorkerProcess;

struct agentPendingToolApproval {
  std::string runID;
  std::string toolCallID;
  std::string toolName;
};

// The program that runs the worker and its arguments.
struct AgentWorkerCommand {
  std::string program;
  std::vector<std::string> args;
};

// What the export asks of a save dialog.
struct AgentSaveDialogRequest {
  std::string suggestedFileName;
  bool canCreateFolders = true;
  std::string filterName;
  std::string filterPattern;
};

using AgentBridgeStarter = std::function<Result<std::unique_ptr<AgentBridgeServer>>(
    App& app, const std::string& token, const std::filesystem::path& workspaceDir)>;
// The chosen path, "" when cancelled.
using AgentSaveDialog = std::function<Result<std::string>(const AgentSaveDialogRequest& request)>;

struct AgentState {
  std::mutex agentChatsMu;  // the chat-store lock; taken before agentMu

  std::mutex agentMu;  // the agent lock: everything below up to agentUsageChatID
  bool agentRunActive = false;
  std::string agentRunID;
  std::string agentRunSessionID;
  uint64_t agentRunSeq = 0;  // the shared id counter, never reset
  uint64_t agentRunEventSeq = 0;
  std::string agentPromptCmdID;
  bool agentRunPromptSent = false;  // the run is streaming rather than preparing
  bool agentRunHasActivity = false;
  std::string agentRunLastError;
  bool agentRunStopRequested = false;
  std::string agentRunResponseText;
  std::vector<AgentChatMessagePart> agentRunParts;
  std::map<std::string, agentPendingToolApproval> agentPendingApprovals;
  std::map<std::string, std::string> agentDeniedToolCalls;
  std::map<std::string, bool> agentHiddenToolCalls;
  std::shared_ptr<AgentWorkerProcess> agentWorker;
  std::string agentUsageChatID;

  // Prompt dispatchers still running; shutdown waits for them.
  std::mutex dispatchersMu;
  std::condition_variable dispatchersDone;
  int dispatchersRunning = 0;

  // Empty: the real bridge. Tests start a stand-in.
  AgentBridgeStarter startBridge;
  // Empty: the worker command is looked for where it is installed. Tests point it elsewhere.
  std::function<Result<AgentWorkerCommand>()> resolveWorkerCommand;
  // Set by the window while it can show a native save dialog; empty without one.
  std::mutex saveFileDialogMu;
  AgentSaveDialog saveFileDialog;
};

}  // namespace brevault
