/*
 * Converts the chat records to and from the JSON that chats.json holds. Writing leaves out empty
 * optional strings, empty part lists and absent records. Reading fills the same fields back,
 * treating a missing or null value as empty, zero or absent, so a written record reads back equal
 * except for an empty input object, which returns as null. Nested records and lists go through
 * these same to_json and from_json overloads by way of the library's conversions.
 */
#include "agent/agent_chat.h"

namespace brevault {

namespace {

void PutIfNotEmpty(Json& json, const char* key, const std::string& value) {
  if (!value.empty()) json[key] = value;
}

// Missing or null reads as 0; a float such as 1.5 throws rather than being truncated.
int64_t Int64Field(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return 0;
  if (!value->is_number_integer()) throw JsonFieldError(Quote(key) + " is not an integer");
  return value->get<int64_t>();
}

// Accepts integers as well as floats, so a stored 42 reads as 42.0; missing or null reads as 0.
double NumberField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return 0;
  if (!value->is_number()) throw JsonFieldError(Quote(key) + " is not a number");
  return value->get<double>();
}

// Returns a copy of the object; missing or null yields a null Json, the same value an absent part
// input holds.
Json ObjectField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return nullptr;
  if (!value->is_object()) throw JsonFieldError(Quote(key) + " is not an object");
  return *value;
}

// Missing or null gives nullopt; otherwise get<T> runs T's from_json, so a present record of the
// wrong shape throws from there.
template <typename T>
std::optional<T> OptionalRecord(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return std::nullopt;
  return value->get<T>();
}

}  // namespace

void to_json(Json& json, const AgentChatToolApproval& approval) {
  json = Json::object();
  json["approved"] = approval.approved;
  PutIfNotEmpty(json, "reason", approval.reason);
}

void to_json(Json& json, const AgentChatMessagePart& part) {
  json = Json::object();
  json["type"] = part.type;
  PutIfNotEmpty(json, "text", part.text);
  PutIfNotEmpty(json, "toolCallId", part.toolCallId);
  PutIfNotEmpty(json, "toolName", part.toolName);
  PutIfNotEmpty(json, "state", part.state);
  // Null and an empty object are both left out, so an input of {} reads back as null.
  if (part.input.is_object() && !part.input.empty()) json["input"] = part.input;
  PutIfNotEmpty(json, "output", part.output);
  PutIfNotEmpty(json, "errorText", part.errorText);
  if (part.approval) json["approval"] = *part.approval;
}

void to_json(Json& json, const AgentChatMessage& message) {
  json = Json::object();
  json["id"] = message.id;
  json["role"] = message.role;
  json["text"] = message.text;
  // Id, role, text and createdAt are written even when empty; only parts and status are optional
  // here.
  if (!message.parts.empty()) json["parts"] = message.parts;
  json["createdAt"] = message.createdAt;
  PutIfNotEmpty(json, "status", message.status);
}

void to_json(Json& json, const AgentChatTokenUsage& usage) {
  json = Json::object();
  json["tokensUsed"] = usage.tokensUsed;
  json["contextWindowTokens"] = usage.contextWindowTokens;
  json["percent"] = usage.percent;
}

void to_json(Json& json, const AgentChat& chat) {
  json = Json::object();
  json["id"] = chat.id;
  json["title"] = chat.title;
  // Written only when true, so a file without the key describes a chat whose title may still be
  // replaced by a derived one.
  if (chat.customTitle) json["customTitle"] = true;
  json["createdAt"] = chat.createdAt;
  json["updatedAt"] = chat.updatedAt;
  json["messages"] = chat.messages;
  if (chat.tokenUsage) json["tokenUsage"] = *chat.tokenUsage;
}

void from_json(const Json& json, AgentChatToolApproval& approval) {
  RequireJsonObject(json);
  approval.approved = BoolField(json, "approved");
  approval.reason = StringField(json, "reason");
}

void from_json(const Json& json, AgentChatMessagePart& part) {
  RequireJsonObject(json);
  part.type = StringField(json, "type");
  part.text = StringField(json, "text");
  part.toolCallId = StringField(json, "toolCallId");
  part.toolName = StringField(json, "toolName");
  part.state = StringField(json, "state");
  part.input = ObjectField(json, "input");
  part.output = StringField(json, "output");
  part.errorText = StringField(json, "errorText");
  part.approval = OptionalRecord<AgentChatToolApproval>(json, "approval");
}

void from_json(const Json& json, AgentChatMessage& message) {
  RequireJsonObject(json);
  message.id = StringField(json, "id");
  message.role = StringField(json, "role");
  message.text = StringField(json, "text");
  message.parts = ListField<AgentChatMessagePart>(json, "parts");
  message.createdAt = StringField(json, "createdAt");
  message.status = StringField(json, "status");
}

void from_json(const Json& json, AgentChatTokenUsage& usage) {
  RequireJsonObject(json);
  usage.tokensUsed = Int64Field(json, "tokensUsed");
  usage.contextWindowTokens = Int64Field(json, "contextWindowTokens");
  usage.percent = NumberField(json, "percent");
}

void from_json(const Json& json, AgentChat& chat) {
  RequireJsonObject(json);
  chat.id = StringField(json, "id");
  chat.title = StringField(json, "title");
  chat.customTitle = BoolField(json, "customTitle");
  chat.createdAt = StringField(json, "createdAt");
  chat.updatedAt = StringField(json, "updatedAt");
  chat.messages = ListField<AgentChatMessage>(json, "messages");
  chat.tokenUsage = OptionalRecord<AgentChatTokenUsage>(json, "tokenUsage");
}

}  // namespace brevault
