/*
 * Runs one tool call the model made, framed by start and end lines on stdout. Arguments are
 * parsed, the tool is looked up, and approval is asked when the tool needs it. Every failure
 * becomes error text rather than stopping the worker, and it goes back to the model prefixed with
 * "Error: ".
 */
#include "tool_call_run.h"

#include "line_writer.h"
#include "tools.h"

namespace brevault::worker {

namespace {

struct Outcome {
  std::string text;
  bool isError = false;
};

Outcome Run(const WorkerSettings& settings, const ToolCall& call, const Json& args,
            ApprovalDesk& desk, const std::atomic<bool>& aborted) {
  const Tool* tool = FindTool(call.name);
  // Checks run in order (unknown tool, arguments not an object, then approval), so a denied call
  // never reaches run.
  if (!tool) return {"unknown tool \"" + call.name + "\"", true};
  if (!args.is_object()) return {"the tool's arguments are not a JSON object", true};
  if (tool->needsApproval && !desk.Ask(call.id, call.name, args, aborted)) {
    // A refusal caused by an abort is reported as a cancel rather than a denial.
    return {aborted.load() ? "Cancelled by the user." : "The user denied this tool call.", true};
  }
  Result<std::string> result = tool->run(settings, args);
  if (!result) return {result.error().message(), true};
  return {*result, false};
}

}  // namespace

std::string RunToolCall(const WorkerSettings& settings, const ToolCall& call, ApprovalDesk& desk,
                        const std::atomic<bool>& aborted) {
  // Empty arguments count as an empty object; text that does not parse becomes null, which Run
  // rejects as not an object.
  Result<Json> parsed = ParseJson(call.arguments.empty() ? "{}" : call.arguments);
  Json args = parsed ? *parsed : Json();
  WriteLine({{"type", "tool_execution_start"},
             {"toolCallId", call.id},
             {"toolName", call.name},
             {"args", args.is_object() ? args : Json::object()}});
  Outcome outcome = Run(settings, call, args, desk, aborted);
  WriteLine({{"type", "tool_execution_end"},
             {"toolCallId", call.id},
             {"toolName", call.name},
             {"result", {{"content", Json::array({{{"type", "text"}, {"text", outcome.text}}})}}},
             {"isError", outcome.isError}});
  return outcome.isError ? "Error: " + outcome.text : outcome.text;
}

}  // namespace brevault::worker
