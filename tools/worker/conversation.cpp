#include "conversation.h"

#include <fstream>

#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::worker {

Result<Conversation> Conversation::Open(const std::filesystem::path& sessionFile) {
  Conversation conversation;
  conversation.file_ = sessionFile;
  Result<std::string> text = platform::ReadFile(sessionFile);
  if (!text) {
    if (!IsNotExist(text.error())) return Fail("failed to read session file", text.error());
    if (Status made = platform::MakeDirs(sessionFile.parent_path()); !made) {
      return Fail("failed to create session folder", made.error());
    }
    if (Status created = platform::WriteFile(sessionFile, ""); !created) {
      return Fail("failed to create session file", created.error());
    }
    return conversation;
  }
  // A line cut off by a crash is ended before anything is added after it.
  conversation.endLineFirst_ = !text->empty() && text->back() != '\n';
  for (const std::string& line : SplitLines(*text)) {
    Result<Json> entry = ParseJson(line);
    if (!entry || !entry->is_object()) continue;
    if (const Json* message = FindKey(*entry, "message"); message && message->is_object()) {
      conversation.messages_.push_back(*message);
    } else if (const Json* usage = FindKey(*entry, "usage"); usage && usage->is_object()) {
      if (std::optional<long long> total = ReadInt(*usage, "totalTokens")) {
        conversation.totalTokens_ = *total;
      }
    }
  }
  return conversation;
}

Status Conversation::Add(Json message) {
  messages_.push_back(message);
  return Append({{"message", std::move(message)}});
}

Status Conversation::RecordUsage(int64_t totalTokens) {
  totalTokens_ = totalTokens;
  return Append({{"usage", {{"totalTokens", totalTokens}}}});
}

Status Conversation::Append(const Json& line) {
  if (file_.empty()) return Ok();
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  if (endLineFirst_) out << '\n';
  out << WriteJsonCompact(line) << '\n';
  out.flush();
  if (!out) return Fail("failed to append to session file " + Quote(file_.string()));
  endLineFirst_ = false;
  return Ok();
}

}  // namespace brevault::worker
