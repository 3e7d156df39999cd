// The technician's side of the console: a numbered menu and a typed confirmation. Both keep
// asking on a wrong answer; the end of the input is an answer too (none), never a guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_system.h"

namespace brevault::deployer {

// Shows `items` numbered from 1 and returns the index of the chosen one; a single item is
// chosen without asking. Unset when the input ended.
std::optional<size_t> ChooseFromMenu(const EngineSystem& system, std::string_view title,
                                     const std::vector<std::string>& items);

// Asks the technician to type `expected`; false when something else was typed or the input
// ended.
bool ConfirmByTyping(const EngineSystem& system, std::string_view prompt,
                     std::string_view expected);

}  // namespace brevault::deployer
