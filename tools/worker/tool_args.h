// Reading a tool call's arguments.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace brevault::worker {

// The string argument `key`; missing or not a string: an error naming it.
Result<std::string> StringArg(const Json& args, const std::string& key);

// A JSON schema of an object whose members are all strings, the first `required` of them required.
Json StringParameters(const std::vector<std::pair<std::string, std::string>>& members,
                      size_t required);

}  // namespace brevault::worker
