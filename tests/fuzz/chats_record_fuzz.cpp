// The chat store (agent-chats/chats.json): chats that read are written as the store writes them
// and read back unchanged.
#include "agent/agent_chat.h"
#include "fuzz_support.h"

using namespace brevault;

namespace {

Result<std::vector<AgentChat>> ReadChats(std::string_view text) {
  return ReadJsonRecord<std::vector<AgentChat>>([&] {
    Json json = ParseJsonRecordText(text);
    RequireJsonObject(json);
    return ListField<AgentChat>(json, "chats");
  });
}

std::string WriteChats(const std::vector<AgentChat>& chats) {
  Json document = Json::object();
  document["chats"] = chats;
  return WriteJson(document, {.escapeHtml = true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RequireWriteReadStable(fuzz::AsText(data, size), ReadChats, WriteChats);
  return 0;
}
