/*
 * Walks a parsed JSON value with an explicit stack of pointers and replaces the non-empty values
 * of members keyed "password" in any ASCII letter case. The text entry point parses first and
 * writes the document back only when something was masked.
 */
#include "common/password_masking.h"

#include <vector>

#include "common/text.h"

namespace brevault {

namespace {

bool IsPasswordKey(std::string_view key) { return ToLowerAscii(key) == "password"; }

bool IsEmptyString(const Json& value) {
  return value.is_string() && value.get_ref<const std::string&>().empty();
}

}  // namespace

bool MaskPasswordMembers(Json& value) {
  bool masked = false;
  // A stack rather than recursion: the document's depth is not ours to choose.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* current = pending.back();
    pending.pop_back();
    if (current->is_array()) {
      for (Json& item : *current) pending.push_back(&item);
      continue;
    }
    if (!current->is_object()) continue;
    // A password member is replaced whatever its type, object or array included, and is never
    // descended into; every other member is queued.
    for (auto& [key, member] : current->items()) {
      if (IsPasswordKey(key)) {
        if (!IsEmptyString(member)) {
          member = std::string(kHiddenPasswordMarker);
          masked = true;
        }
      } else {
        pending.push_back(&member);
      }
    }
  }
  return masked;
}

std::optional<std::string> MaskPasswordsInJsonText(std::string_view text) {
  std::string_view trimmed = TrimSpace(text);
  // Only text starting with an object or array is parsed, so a bare string, number or literal
  // never yields a rewrite.
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return std::nullopt;
  Result<Json> parsed = ParseJson(trimmed);
  if (!parsed || !MaskPasswordMembers(*parsed)) return std::nullopt;
  return WriteJson(*parsed);
}

}  // namespace brevault
