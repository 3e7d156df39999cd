// One chat's conversation as the model sees it, kept in its session file: one JSON object per
// line, either {"message": chat-completion message} or {"usage": {"totalTokens": n}}. Lines that
// do not read as either are skipped, so a damaged line loses itself and nothing else.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/error.h"
#include "common/json.h"

namespace brevault::worker {

class Conversation {
 public:
  // A conversation kept only in memory (prompts that belong to no chat).
  Conversation() = default;

  // Continues the conversation of `sessionFile`, creating the file when it is missing.
  static Result<Conversation> Open(const std::filesystem::path& sessionFile);

  const Json& Messages() const { return messages_; }
  std::optional<int64_t> TotalTokens() const { return totalTokens_; }

  // Appends to memory and to the file. A failed write is returned; memory keeps the message.
  Status Add(Json message);
  Status RecordUsage(int64_t totalTokens);

 private:
  Status Append(const Json& line);

  std::filesystem::path file_;
  Json messages_ = Json::array();
  std::optional<int64_t> totalTokens_;
  bool endLineFirst_ = false;
};

}  // namespace brevault::worker
