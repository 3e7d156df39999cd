/*
 * Keeps one registry of every tool, script tools first and then file tools, built once on first
 * use; lookups and the request's tool list both read it.
 */
#include "tools.h"

#include "file_tools.h"
#include "script_tools.h"

namespace brevault::worker {

const std::vector<Tool>& AllTools() {
  // Built by a static initializer, so the returned reference and the pointers FindTool gives stay
  // valid for the program's life.
  static const std::vector<Tool> tools = [] {
    std::vector<Tool> all = ScriptTools();
    for (Tool& tool : FileTools()) all.push_back(std::move(tool));
    return all;
  }();
  return tools;
}

const Tool* FindTool(const std::string& name) {
  for (const Tool& tool : AllTools()) {
    // A linear search; with duplicate names the first entry wins.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

Json ToolDefinitions() {
  Json definitions = Json::array();
  for (const Tool& tool : AllTools()) {
    definitions.push_back({{"type", "function"},
                           {"function",
                            {{"name", tool.name},
                             {"description", tool.description},
                             {"parameters", tool.parameters}}}});
  }
  return definitions;
}

}  // namespace brevault::worker
