/*
 * Keeps the chat list in chats.json and each chat's worker session in its own .jsonl file. Every
 * change takes the in-process chat-store mutex, then the cross-process byte lock, then reads the
 * whole file, edits the vector and writes it back whole, so another process cannot slip a change
 * in between the read and the write. Chats are repaired in memory as they are read. The run steps
 * append the user message, the assistant message and the token usage; only the user step reports
 * failures. Deletes refuse while a run is active for the chat concerned, or for any chat when
 * everything is deleted, and clear the worker's session id.
 */
#include "agent/agent_chat_store.h"

#include <algorithm>
#include <chrono>

#include "agent/agent_chat_rules.h"
#include "agent/agent_worker.h"
#include "app/app.h"
#include "app/data_layout.h"
#include "app/data_root_mutex.h"
#include "common/password_masking.h"
#include "common/text.h"
#include "common/time_format.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

constexpr platform::RecordWriteMessages kChatsWriteMessages{
    "failed to write Olvi Agent chats", "failed to replace Olvi Agent chats file"};

// Chats quote tool output (files the assistant read) and the user's own words: owner only.
constexpr uint32_t kChatsFileMode = 0600;

// Another process (a second window, the command line) changes chats.json for milliseconds; one
// that holds the lock longer is stuck, and the change fails rather than waits for ever.
constexpr std::chrono::seconds kChatsLockLimit{10};

using ChatsFileLock = std::unique_ptr<platform::ByteLock>;

// Taken after the chat-store lock for every change, so the read that starts it sees what other
// processes wrote before.
Result<ChatsFileLock> LockChatsAcrossProcesses() {
  Result<ChatsFileLock> lock =
      LockDataRootSlot(kAgentChatsSlot, platform::LockMode::kExclusive, kChatsLockLimit);
  if (!lock) return Fail("failed to lock Olvi Agent chats", lock.error());
  return lock;
}

Result<fs::path> ChatsFilePath() {
  Result<fs::path> folder = EnsureAgentChatsDir();
  if (!folder) return Fail(folder.error());
  return *folder / "chats.json";
}

// In memory only: what an older or hand-edited file may lack. Older builds kept template reads
// with their passwords; those are not shown or exported again.
void RepairChat(AgentChat& chat) {
  // A blank or white-space-only title becomes the default one.
  if (TrimSpace(chat.title).empty()) chat.title = std::string(kNewAgentChatTitle);
  for (AgentChatMessage& message : chat.messages) {
    for (AgentChatMessagePart& part : message.parts) {
      if (part.type != "tool") continue;
      // Only tool parts are repaired: escape sequences are stripped from output and error text,
      // and output is replaced only when MaskPasswordsInJsonText returns a masked version.
      part.output = StripTerminalEscapes(part.output);
      part.errorText = StripTerminalEscapes(part.errorText);
      if (std::optional<std::string> masked = MaskPasswordsInJsonText(part.output)) {
        part.output = *masked;
      }
    }
  }
}

Result<std::vector<AgentChat>> ParseChats(std::string_view text) {
  return ReadJsonRecord<std::vector<AgentChat>>([&] {
    Json json = ParseJsonRecordText(text);
    RequireJsonObject(json);
    return ListField<AgentChat>(json, "chats");
  });
}

// The pointer points into the vector and stays valid only until the vector grows;
// recordAgentUserMessage takes front() again after its insert for this reason.
AgentChat* FindChat(std::vector<AgentChat>& chats, std::string_view id) {
  auto it = std::find_if(chats.begin(), chats.end(),
                         [&](const AgentChat& chat) { return chat.id == id; });
  return it == chats.end() ? nullptr : &*it;
}

// Tool and reasoning parts are worth keeping; text parts repeat the message text.
bool HasStructuredParts(const std::vector<AgentChatMessagePart>& parts) {
  return std::any_of(parts.begin(), parts.end(), [](const AgentChatMessagePart& part) {
    return part.type == "tool" || part.type == "reasoning";
  });
}

Status DeleteSessionFile(const std::string& chatId) {
  Result<fs::path> path = agentSessionFilePath(chatId);
  // An id that fails validation names no session file, so there is nothing to remove and this
  // succeeds; a file already gone also counts as removed.
  if (!path) return Ok();
  if (Status removed = platform::RemoveEntry(*path); !removed && !IsNotExist(removed.error())) {
    return Fail("failed to delete Olvi Agent session file", removed.error());
  }
  return Ok();
}

}  // namespace

std::string AgentChatTimestamp() { return FormatRfc3339Nano(std::chrono::system_clock::now()); }

// Only letters, digits, '-' and '_' reach the file name, so the id cannot lead into another
// folder; " chat-ab12 " maps to chat-ab12.jsonl in the sessions folder.
Result<fs::path> agentSessionFilePath(std::string_view chatId) {
  Result<std::string> id = validateAgentChatID(chatId);
  if (!id) return Fail(id.error());
  Result<fs::path> folder = EnsureAgentSessionsDir();
  if (!folder) return Fail(folder.error());
  return *folder / (*id + ".jsonl");
}

Result<std::vector<AgentChat>> readAgentChatsFileUnlocked() {
  Result<fs::path> path = ChatsFilePath();
  if (!path) return Fail(path.error());
  Result<std::string> text = platform::ReadFile(*path);
  if (!text) {
    // No file yet means no chats, not an error.
    if (IsNotExist(text.error())) return std::vector<AgentChat>{};
    return Fail("failed to read Olvi Agent chats", text.error());
  }
  if (TrimSpace(*text).empty()) return std::vector<AgentChat>{};
  Result<std::vector<AgentChat>> chats = ParseChats(*text);
  if (!chats) return Fail("failed to parse Olvi Agent chats", chats.error());
  // Repairs stay in memory and reach the disk only when the next change writes the list back.
  for (AgentChat& chat : *chats) RepairChat(chat);
  return chats;
}

Status writeAgentChatsFileAtomicUnlocked(const std::vector<AgentChat>& chats) {
  Result<fs::path> path = ChatsFilePath();
  if (!path) return Fail(path.error());
  std::string text;
  try {
    Json document = Json::object();
    document["chats"] = chats;
    // An exception from the JSON library while serializing becomes a failure here, and the file on
    // disk is left as it was.
    text = WriteJson(document, {.escapeHtml = true});
  } catch (const Json::exception& failure) {
    return Fail("failed to serialize Olvi Agent chats", Error(JsonErrorText(failure)));
  }
  return platform::WriteRecordFile(*path, text, kChatsWriteMessages, kChatsFileMode);
}

Result<std::vector<AgentChat>> ListAgentChats(App& app) {
  // Reading takes only the in-process mutex, not the cross-process lock.
  std::lock_guard lock(app.agent.agentChatsMu);
  return readAgentChatsFileUnlocked();
}

Result<AgentChat> CreateAgentChat(App& app, std::string title) {
  AgentChat chat;
  // A blank title gives the default one with customTitle false, so the first user message can
  // still rename the chat; any other title is validated and marked custom.
  if (TrimSpace(title).empty()) {
    chat.title = std::string(kNewAgentChatTitle);
  } else {
    Result<std::string> valid = validateAgentChatTitle(title);
    if (!valid) return Fail(valid.error());
    chat.title = *valid;
    chat.customTitle = true;
  }
  // The id and timestamps are made before any lock is taken, which keeps the locked part to the
  // read, the insert and the write.
  Result<std::string> id = generateAgentChatID();
  if (!id) return Fail("failed to generate Olvi Agent chat ID", id.error());
  chat.id = *id;
  chat.createdAt = chat.updatedAt = AgentChatTimestamp();

  std::lock_guard lock(app.agent.agentChatsMu);
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return Fail(held.error());
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return Fail(chats.error());
  // New chats go first, so the file lists the newest at the top.
  chats->insert(chats->begin(), chat);
  if (Status written = writeAgentChatsFileAtomicUnlocked(*chats); !written) {
    return Fail(written.error());
  }
  return chat;
}

Result<AgentChat> RenameAgentChat(App& app, std::string chatId, std::string title) {
  Result<std::string> id = validateAgentChatID(chatId);
  if (!id) return Fail(id.error());
  Result<std::string> valid = validateAgentChatTitle(title);
  if (!valid) return Fail(valid.error());

  std::lock_guard lock(app.agent.agentChatsMu);
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return Fail(held.error());
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return Fail(chats.error());
  AgentChat* chat = FindChat(*chats, *id);
  if (!chat) return Fail("chat not found");
  chat->title = *valid;
  chat->customTitle = true;
  AgentChat renamed = *chat;
  if (Status written = writeAgentChatsFileAtomicUnlocked(*chats); !written) {
    return Fail(written.error());
  }
  return renamed;
}

Status DeleteAgentChat(App& app, std::string chatId) {
  Result<std::string> id = validateAgentChatID(chatId);
  if (!id) return Fail(id.error());
  AgentState& agent = app.agent;
  std::lock_guard lock(agent.agentChatsMu);
  {
    std::lock_guard agentLock(agent.agentMu);
    // Only the chat the worker is running is protected; agentMu is released before the file lock
    // is taken, so this function never holds the two together.
    if (agent.agentRunActive && agent.agentRunSessionID == *id) {
      return Fail("cannot delete a chat while a response is in progress");
    }
  }
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return Fail(held.error());
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return Fail(chats.error());
  auto it = std::find_if(chats->begin(), chats->end(),
                         [&](const AgentChat& chat) { return chat.id == *id; });
  if (it == chats->end()) return Fail("chat not found");
  chats->erase(it);
  // The session file is deleted only after the list is written; if that deletion fails, the chat
  // is already gone from the list and the error is still returned.
  if (Status written = writeAgentChatsFileAtomicUnlocked(*chats); !written) return written;

  Status sessionDeleted = DeleteSessionFile(*id);
  {
    // The next prompt for a chat of this id must switch the worker again.
    std::lock_guard agentLock(agent.agentMu);
    if (agent.agentWorker && agent.agentWorker->sessionID == *id) {
      agent.agentWorker->sessionID.clear();
    }
  }
  return sessionDeleted;
}

Status DeleteAllAgentChats(App& app) {
  AgentState& agent = app.agent;
  std::lock_guard lock(agent.agentChatsMu);
  {
    std::lock_guard agentLock(agent.agentMu);
    // Any running response blocks deleting everything, and the worker's session id is cleared
    // before the folders are removed.
    if (agent.agentRunActive) return Fail("cannot delete chats while a response is in progress");
    if (agent.agentWorker) agent.agentWorker->sessionID.clear();
  }
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return Fail(held.error());
  std::vector<Error> failures;
  // Both folders are removed even when the first removal fails; whole trees go, including
  // chats.json and every session file.
  for (const char* folder : {"agent-chats", "agent-sessions"}) {
    if (Status removed = platform::RemoveTree(DataRoot() / folder); !removed) {
      failures.push_back(removed.error());
    }
  }
  if (failures.empty()) return Ok();
  // One failure is returned as it is; two are joined into one error.
  return Fail(failures.size() == 1 ? failures.front() : Error::Join(failures));
}

Status recordAgentUserMessage(App& app, const std::string& chatId, const std::string& runId,
                              const std::string& text) {
  // An empty chat id means the run is not recorded, and this counts as success.
  if (chatId.empty()) return Ok();
  std::lock_guard lock(app.agent.agentChatsMu);
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return Fail(held.error());
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return Fail(chats.error());
  std::string now = AgentChatTimestamp();
  AgentChat* chat = FindChat(*chats, chatId);
  // A prompt for an id not yet in the list creates the chat here, at the top, with the default
  // title.
  if (!chat) {
    AgentChat created{
        .id = chatId, .title = std::string(kNewAgentChatTitle), .createdAt = now, .updatedAt = now};
    chats->insert(chats->begin(), std::move(created));
    chat = &chats->front();
  }
  // Example: a chat still titled "New chat", never renamed and without messages, takes its title
  // from this first message; once it has messages or a custom title, it keeps its name.
  if (!chat->customTitle && chat->title == kNewAgentChatTitle && chat->messages.empty()) {
    chat->title = deriveAgentChatTitle(text);
  }
  // Message ids are the run id plus "-user", matching the "-assistant" id of the same run's
  // answer.
  chat->messages.push_back(
      {.id = runId + "-user", .role = "user", .text = text, .createdAt = now, .status = "sent"});
  chat->updatedAt = now;
  return writeAgentChatsFileAtomicUnlocked(*chats);
}

void recordAgentAssistantMessage(App& app, const std::string& chatId, const std::string& runId,
                                 const std::string& text, const std::string& status,
                                 const std::vector<AgentChatMessagePart>& parts) {
  // Nothing is stored for a run with neither text nor parts. Every failure below is dropped
  // without a report, and a chat deleted in the meantime is not recreated.
  if (chatId.empty() || (text.empty() && parts.empty())) return;
  std::lock_guard lock(app.agent.agentChatsMu);
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return;
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return;
  AgentChat* chat = FindChat(*chats, chatId);
  if (!chat) return;
  std::string now = AgentChatTimestamp();
  AgentChatMessage message{.id = runId + "-assistant",
                           .role = "assistant",
                           .text = text,
                           .createdAt = now,
                           .status = status};
  // The parts are kept whole, text parts included, only when at least one is a tool or reasoning
  // part; otherwise the message text alone stands for the answer.
  if (HasStructuredParts(parts)) message.parts = parts;
  chat->messages.push_back(std::move(message));
  chat->updatedAt = now;
  (void)writeAgentChatsFileAtomicUnlocked(*chats);
}

void recordAgentChatTokenUsage(App& app, const std::string& chatId, int64_t tokensUsed,
                               int64_t contextWindowTokens, double percent) {
  // A window size of zero or less is not recorded, and usage is attached only to a chat that
  // already exists.
  if (chatId.empty() || contextWindowTokens <= 0) return;
  std::lock_guard lock(app.agent.agentChatsMu);
  Result<ChatsFileLock> held = LockChatsAcrossProcesses();
  if (!held) return;
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  if (!chats) return;
  AgentChat* chat = FindChat(*chats, chatId);
  if (!chat) return;
  chat->tokenUsage = AgentChatTokenUsage{tokensUsed, contextWindowTokens, percent};
  (void)writeAgentChatsFileAtomicUnlocked(*chats);
}

}  // namespace brevault
