#include "conversation.h"

#include <fstream>

#include "common/password_masking.h"
#include "common/text.h"
#include "platform/file_system.h"

namespace brevault::worker {

namespace {

// The session quotes what the assistant read and the user wrote: owner only.
constexpr uint32_t kSessionFileMode = 0600;

// A session file an older worker left readable by others is replaced by an owner-only copy.
Status KeepPrivate(const std::filesystem::path& file, const std::string& text) {
  Result<platform::FileInfo> info = platform::Lstat(file);
  if (!info) return Fail(info.error());
  if ((info->mode & 077) == 0) return Ok();
  return platform::WriteFileAtomic(file, text, kSessionFileMode);
}

// Tool results an older worker kept may quote a template with its passwords; they are not sent
// on.
void HidePasswords(Json& message) {
  if (ReadString(message, "role").value_or("") != "tool") return;
  std::optional<std::string> content = ReadString(message, "content");
  if (!content) return;
  if (std::optional<std::string> masked = MaskPasswordsInJsonText(*content)) {
    message["content"] = *masked;
  }
}

}  // namespace

Result<Conversation> Conversation::Open(const std::filesystem::path& sessionFile) {
  Conversation conversation;
  conversation.file_ = sessionFile;
  Result<std::string> text = platform::ReadFile(sessionFile);
  if (!text) {
    if (!IsNotExist(text.error())) return Fail("failed to read session file", text.error());
    if (Status made = platform::MakeDirs(sessionFile.parent_path()); !made) {
      return Fail("failed to create session folder", made.error());
    }
    if (Status created = platform::WriteFile(sessionFile, "", kSessionFileMode); !created) {
      return Fail("failed to create session file", created.error());
    }
    return conversation;
  }
  if (Status kept = KeepPrivate(sessionFile, *text); !kept) {
    return Fail("failed to make session file private", kept.error());
  }
  // A line cut off by a crash is ended before anything is added after it.
  conversation.endLineFirst_ = !text->empty() && text->back() != '\n';
  for (const std::string& line : SplitLines(*text)) {
    Result<Json> entry = ParseJson(line);
    if (!entry || !entry->is_object()) continue;
    if (const Json* message = FindKey(*entry, "message"); message && message->is_object()) {
      conversation.messages_.push_back(*message);
      HidePasswords(conversation.messages_.back());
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
  // Appending would create a missing file with everyone's read bit.
  if (Result<platform::FileInfo> info = platform::Lstat(file_); !info) {
    if (!IsNotExist(info.error())) return Fail("failed to inspect session file", info.error());
    if (Status created = platform::WriteFile(file_, "", kSessionFileMode); !created) {
      return Fail("failed to create session file", created.error());
    }
    endLineFirst_ = false;
  }
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  if (endLineFirst_) out << '\n';
  out << WriteJsonCompact(line) << '\n';
  out.flush();
  if (!out) return Fail("failed to append to session file " + Quote(file_.string()));
  endLineFirst_ = false;
  return Ok();
}

}  // namespace brevault::worker
