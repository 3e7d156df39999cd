/*
 * Turns each JSON line the worker prints into one flat envelope, and answers two questions about
 * tool calls. ParsePiRpcLine runs ReadEnvelope inside ReadJsonRecord, so a field error thrown at
 * any point makes the whole line none rather than partly read. Tool output joins text blocks with
 * terminal escapes stripped. Skill-file detection compares lexically normalised, lower-cased
 * paths.
 */
#include "agent/agent_protocol.h"

#include <algorithm>

#include "common/text.h"

namespace brevault {

namespace {

// Absent and null both give null. Any other non-object throws, which rejects the whole line.
Json ObjectOrNull(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_object()) throw JsonFieldError(Quote(key) + " is not an object");
  return *value;
}

Json RawValue(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  return value ? *value : Json(nullptr);
}

std::vector<PiToolResultBlock> ResultContent(const Json& envelope) {
  Json result = ObjectOrNull(envelope, "result");
  std::vector<PiToolResultBlock> blocks;
  const Json* content = FindKey(result, "content");
  if (!content || content->is_null()) return blocks;
  if (!content->is_array()) throw JsonFieldError("\"content\" is not a list");
  for (const Json& block : *content) {
    // A null list entry becomes an empty block, which extractPiToolOutputText then skips because
    // its type is not "text".
    if (block.is_null()) {
      blocks.push_back({});
      continue;
    }
    RequireJsonObject(block);
    blocks.push_back({StringField(block, "type"), StringField(block, "text")});
  }
  return blocks;
}

piRpcEnvelope ReadEnvelope(const Json& json) {
  RequireJsonObject(json);
  piRpcEnvelope envelope;
  envelope.id = StringField(json, "id");
  envelope.type = StringField(json, "type");
  envelope.command = StringField(json, "command");
  envelope.success = BoolField(json, "success");
  envelope.error = StringField(json, "error");
  envelope.aborted = BoolField(json, "aborted");
  envelope.method = StringField(json, "method");
  envelope.title = StringField(json, "title");
  envelope.toolCallId = StringField(json, "toolCallId");
  envelope.toolName = StringField(json, "toolName");
  envelope.args = ObjectOrNull(json, "args");
  envelope.resultContent = ResultContent(json);
  envelope.isError = BoolField(json, "isError");
  Json event = ObjectOrNull(json, "assistantMessageEvent");
  envelope.messageEventType = StringField(event, "type");
  envelope.messageEventDelta = StringField(event, "delta");
  // message and data keep whatever type was sent; their handlers check the shape themselves.
  envelope.message = RawValue(json, "message");
  envelope.data = RawValue(json, "data");
  return envelope;
}

// Both separators as "/", "." and ".." resolved lexically, no trailing separator, lower case.
std::string CleanedForComparison(std::string_view path) {
  // For example, `C:\Agent\Skills\..\Skills\` becomes "c:/agent/skills", so separators, dot
  // segments, a trailing slash and letter case do not affect the match.
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string clean = std::filesystem::path(slashed).lexically_normal().generic_string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return ToLowerAscii(clean);
}

}  // namespace

std::optional<piRpcEnvelope> ParsePiRpcLine(std::string_view line) {
  Result<piRpcEnvelope> envelope =
      ReadJsonRecord<piRpcEnvelope>([&] { return ReadEnvelope(ParseJsonRecordText(line)); });
  if (!envelope) return std::nullopt;
  return std::move(*envelope);
}

std::string extractPiToolOutputText(const std::vector<PiToolResultBlock>& content) {
  std::string text;
  for (const PiToolResultBlock& block : content) {
    // Non-text and empty blocks are skipped, so no blank lines appear between joined blocks.
    if (block.type != "text" || block.text.empty()) continue;
    if (!text.empty()) text += '\n';
    text += StripTerminalEscapes(block.text);
  }
  return text;
}

bool isAgentSkillFileRead(const std::filesystem::path& agentDir, std::string_view toolName,
                          const Json& args) {
  if (agentDir.empty() || toolName != "read") return false;
  std::optional<std::string> path = ReadString(args, "path");
  if (!path || TrimSpace(*path).empty()) return false;
  std::string skills = CleanedForComparison((agentDir / "skills").string());
  std::string target = CleanedForComparison(*path);
  // The added "/" keeps a sibling such as "skills-old" from matching. The skills folder itself
  // matches too.
  return target == skills || target.starts_with(skills + "/");
}

}  // namespace brevault
