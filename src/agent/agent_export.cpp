/*
 * Turns a stored chat into Markdown and writes it to a file the user picks. The chat is read from
 * chats.json and rendered message by message: user text goes under one heading, and each assistant
 * part becomes plain text, quoted reasoning or a fenced tool call. The file is written with
 * owner-only permissions. The save dialog is taken from the app state, and an empty answer from it
 * means nothing is written. The chat title, once sanitized, gives the suggested file name.
 */
#include "agent/agent_export.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <fmt/format.h>

#include "agent/agent_chat_rules.h"
#include "agent/agent_chat_store.h"
#include "agent/code_points.h"
#include "app/app.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace brevault {

namespace {

constexpr size_t kExportFileNameLength = 80;

bool KeptInFileName(UChar32 c) {
  // Letters and digits of any script are kept; an invalid UTF-8 sequence decodes to a negative
  // value and is replaced like any other character.
  return c == ' ' || c == '-' || c == '_' || (c >= 0 && (u_isalpha(c) || u_isdigit(c)));
}

void AppendFence(std::string& out, std::string_view info, std::string_view content) {
  out += "```";
  out += info;
  out += '\n';
  out += content;
  out += "\n```\n\n";
}

// Sorted keys, two-space indent, <, > and & escaped.
std::optional<std::string> InputAsJson(const Json& input) {
  try {
    // nlohmann::json objects are ordered maps, so this round trip sorts the keys before WriteJson
    // formats them.
    nlohmann::json sorted = nlohmann::json::parse(input.dump());
    return WriteJson(Json::parse(sorted.dump()), {.escapeHtml = true});
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

Result<AgentChat> FindChatToExport(App& app, const std::string& chatId) {
  Result<std::string> id = validateAgentChatID(chatId);
  if (!id) return Fail(id.error());
  // The lock is released right after the read; finding and copying the chat need only the local
  // vector.
  std::unique_lock lock(app.agent.agentChatsMu);
  Result<std::vector<AgentChat>> chats = readAgentChatsFileUnlocked();
  lock.unlock();
  if (!chats) return Fail(chats.error());
  auto it = std::find_if(chats->begin(), chats->end(),
                         [&](const AgentChat& chat) { return chat.id == *id; });
  if (it == chats->end()) return Fail("chat not found");
  return *it;
}

// A chat quotes what the assistant read: the copy is the owner's alone. It replaces what was
// there, so a file an older build left readable by others does not keep its bits.
constexpr uint32_t kExportFileMode = 0600;

// An existing file is replaced only when the caller's dialog asked the user; otherwise the final
// rename refuses it too, should one appear meanwhile.
Status WriteExport(const AgentChat& chat, const std::string& path, bool overwrite) {
  // Lstat also sees a dangling symbolic link at the path, so that counts as existing too.
  if (!overwrite && platform::Lstat(path)) {
    return Refuse(fmt::format("failed to write exported chat: {} already exists", Quote(path)));
  }
  std::string text = renderAgentChatMarkdown(chat);
  Status written = overwrite ? platform::WriteFileAtomic(path, text, kExportFileMode)
                             : platform::WriteNewFileAtomic(path, text, kExportFileMode);
  if (!written) {
    return Fail("failed to write exported chat", written.error());
  }
  return Ok();
}

}  // namespace

std::string sanitizeAgentChatExportFilename(std::string_view title) {
  std::string name;
  int32_t index = 0;
  int32_t length = static_cast<int32_t>(title.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(title.data());
  while (index < length) {
    int32_t start = index;
    UChar32 c = 0;
    // U8_NEXT moves index past one code point, or past the bytes of an invalid one, so the slice
    // from start to index is exactly what was read.
    U8_NEXT(bytes, index, length, c);
    if (KeptInFileName(c)) {
      name.append(title.substr(start, index - start));
    } else {
      name += '-';
    }
  }
  // Example: "Q3: plan/v2.md" becomes "Q3- plan-v2-md". Spaces, dots and hyphens are then trimmed
  // from both ends, and a name made only of those falls back to "New chat".
  size_t first = name.find_first_not_of(" .-");
  if (first == std::string::npos) return std::string(kNewAgentChatTitle);
  size_t last = name.find_last_not_of(" .-");
  std::string trimmed(FirstCodePoints(std::string_view(name).substr(first, last - first + 1),
                                      kExportFileNameLength));
  return trimmed.empty() ? std::string(kNewAgentChatTitle) : trimmed;
}

void writeAgentChatToolPartMarkdown(std::string& out, const AgentChatMessagePart& part) {
  out += "### Tool call: " + (part.toolName.empty() ? std::string("tool") : part.toolName) + "\n\n";
  // A non-empty command is shown as a PowerShell block in place of the JSON input. Otherwise a
  // non-empty input object is shown as JSON, and one that cannot be re-serialized is left out.
  std::optional<std::string> command = ReadString(part.input, "command");
  if (command && !command->empty()) {
    AppendFence(out, "powershell", *command);
  } else if (part.input.is_object() && !part.input.empty()) {
    if (std::optional<std::string> json = InputAsJson(part.input)) AppendFence(out, "json", *json);
  }
  if (!part.output.empty()) AppendFence(out, "", part.output);
  if (!part.errorText.empty()) AppendFence(out, "text", part.errorText);
}

void writeAgentChatMessagePartMarkdown(std::string& out, const AgentChatMessagePart& part) {
  if (part.type == "text" && !part.text.empty()) {
    out += part.text + "\n\n";
  } else if (part.type == "reasoning" && !part.text.empty()) {
    size_t start = 0;
    // Each line gets its own "> " prefix: "a\nb" gives "> a" and "> b", and a trailing newline
    // adds a final bare "> " line.
    while (true) {
      size_t end = part.text.find('\n', start);
      out += "> " + part.text.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out += '\n';
  } else if (part.type == "tool" && !part.toolCallId.empty()) {
    writeAgentChatToolPartMarkdown(out, part);
  }
}

std::string renderAgentChatMarkdown(const AgentChat& chat) {
  std::string out = "# " + chat.title + "\n\n";
  for (const AgentChatMessage& message : chat.messages) {
    // Any role other than "user" is rendered as the assistant.
    if (message.role == "user") {
      out += "## You\n\n" + message.text + "\n\n";
      continue;
    }
    out += "## Olvi Agent\n\n";
    // When there are parts, the message text is not written; the text parts carry it, since the
    // store keeps every part once any part is structured.
    if (message.parts.empty()) {
      out += message.text + "\n\n";
      continue;
    }
    for (const AgentChatMessagePart& part : message.parts) {
      writeAgentChatMessagePartMarkdown(out, part);
    }
  }
  return out;
}

Status ExportAgentChatAsMarkdown(App& app, std::string chatId) {
  Result<AgentChat> chat = FindChatToExport(app, chatId);
  if (!chat) return Fail(chat.error());
  AgentSaveDialog dialog;
  {
    // The dialog is copied under its mutex and called after the mutex is released, so the mutex is
    // not held while the dialog waits on the user.
    std::lock_guard lock(app.agent.saveFileDialogMu);
    dialog = app.agent.saveFileDialog;
  }
  if (!dialog) return Fail("native save dialog is unavailable");
  Result<std::string> path =
      dialog({.suggestedFileName = sanitizeAgentChatExportFilename(chat->title) + ".md",
              .canCreateFolders = true,
              .filterName = "Markdown",
              .filterPattern = "*.md"});
  if (!path) return Fail("failed to open save dialog", path.error());
  // An empty path means no file was chosen, and the export ends without writing.
  if (path->empty()) return Ok();
  return WriteExport(*chat, *path, /*overwrite=*/true);  // the window's dialog asked
}

Status ExportAgentChatAsMarkdownTo(App& app, std::string chatId, const std::string& chosenPath,
                                   bool overwrite) {
  Result<AgentChat> chat = FindChatToExport(app, chatId);
  if (!chat) return Fail(chat.error());
  // The chat is looked up first, so an unknown id fails even when no path is given.
  if (chosenPath.empty()) return Ok();
  return WriteExport(*chat, chosenPath, overwrite);
}

}  // namespace brevault
