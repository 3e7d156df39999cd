// Deployment templates keep account passwords in clear text. What leaves the program's own
// screens for the assistant (its language model, its chats, their exports) carries a marker in
// their place; the rest of the document stays as it was, so it can still be reasoned about.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace brevault {

inline constexpr std::string_view kHiddenPasswordMarker = "[password hidden by Brevault]";

// Replaces the value of every member named "password" (in any letter case, at any depth) with
// the marker; an empty password stays empty, it hides nothing. True when any was replaced.
bool MaskPasswordMembers(Json& value);

// `text` again, two-space indented, with its passwords hidden, when it is a JSON document that
// holds any; unset when it holds none or is no JSON at all.
std::optional<std::string> MaskPasswordsInJsonText(std::string_view text);

}  // namespace brevault
