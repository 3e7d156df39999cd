// The rules of chat ids and titles.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brevault {

inline constexpr size_t kMaxAgentChatIDLength = 128;     // bytes
inline constexpr size_t kMaxAgentChatTitleLength = 120;  // code points
inline constexpr size_t kDerivedAgentChatTitleLength = 40;
inline constexpr std::string_view kNewAgentChatTitle = "New chat";

// The trimmed id, or why it is refused.
Result<std::string> validateAgentChatID(std::string_view id);
// The title with white space runs made one space and trimmed, or why it is refused.
Result<std::string> validateAgentChatTitle(std::string_view title);
// The title an unnamed chat takes from its first user message.
std::string deriveAgentChatTitle(std::string_view text);
// "chat-" and 16 random lower-case hexadecimal digits.
Result<std::string> generateAgentChatID();

// Every run of white space as one space, without leading or trailing white space.
std::string NormalizeAgentChatText(std::string_view text);

}  // namespace brevault
