/*
 * Checks and shapes chat ids and titles. Ids are trimmed and limited to ASCII letters, digits, '-'
 * and '_'. Titles are white-space-normalized and counted in code points, and derived titles are
 * cut short with an ellipsis.
 */
#include "agent/agent_chat_rules.h"

#include <fmt/format.h>

#include <algorithm>

#include "agent/code_points.h"
#include "common/crypto.h"
#include "common/text.h"

namespace brevault {

namespace {

bool IsChatIDCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string NormalizeAgentChatText(std::string_view text) {
  std::string joined;
  // Example: "  Trip \t plan\n" gives "Trip plan"; input of only white space gives "".
  for (std::string_view field : SplitFields(text)) {
    if (!joined.empty()) joined += ' ';
    joined += field;
  }
  return joined;
}

Result<std::string> validateAgentChatID(std::string_view id) {
  std::string_view trimmed = TrimSpace(id);
  if (trimmed.empty()) return Fail("chat ID cannot be empty");
  // The limit is in bytes of the trimmed id: 128 passes, 129 is refused.
  if (trimmed.size() > kMaxAgentChatIDLength) {
    return Fail(fmt::format("chat ID must be {} characters or fewer", kMaxAgentChatIDLength));
  }
  if (!std::all_of(trimmed.begin(), trimmed.end(), IsChatIDCharacter)) {
    return Fail("chat ID contains invalid characters");
  }
  return std::string(trimmed);
}

Result<std::string> validateAgentChatTitle(std::string_view title) {
  std::string normalized = NormalizeAgentChatText(title);
  if (normalized.empty()) return Fail("chat name cannot be empty");
  // Counted after normalization, so runs of spaces do not use up the 120.
  if (CountCodePoints(normalized) > kMaxAgentChatTitleLength) {
    return Fail(fmt::format("chat name must be {} characters or fewer", kMaxAgentChatTitleLength));
  }
  return normalized;
}

std::string deriveAgentChatTitle(std::string_view text) {
  std::string normalized = NormalizeAgentChatText(text);
  if (normalized.empty()) return std::string(kNewAgentChatTitle);
  // A 45-code-point message keeps its first 40 and gains "...", 43 in all; one of exactly 40 is
  // kept whole.
  if (CountCodePoints(normalized) <= kDerivedAgentChatTitleLength) return normalized;
  return std::string(FirstCodePoints(normalized, kDerivedAgentChatTitleLength)) + "...";
}

// The random source stops the process rather than fail, so this never returns an error; the
// result type keeps the callers' step for a source that can.
Result<std::string> generateAgentChatID() { return "chat-" + RandomHexToken(8); }

}  // namespace brevault
