// The worker's JSON-lines protocol: each line it prints is read into one envelope, and the tool
// output and skill-read checks run on whatever the envelope carries.
#include "agent/agent_protocol.h"
#include "fuzz_support.h"

using namespace brevault;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<piRpcEnvelope> envelope = ParsePiRpcLine(fuzz::AsText(data, size));
  if (!envelope) return 0;
  fuzz::Require(envelope->args.is_null() || envelope->args.is_object(),
                "an envelope's arguments are an object or null");
  (void)extractPiToolOutputText(envelope->resultContent);
  (void)isAgentSkillFileRead("/data/agent", envelope->toolName, envelope->args);
  return 0;
}
