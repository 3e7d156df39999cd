/*
 * Reads the technician's answers through the EngineSystem's print and readLine. ChooseFromMenu
 * asks again after each answer outside the list, while ConfirmByTyping reads a single line. For
 * both, readLine returning nothing means the input ended, and that yields no choice.
 */
#include "console_menu.h"

#include <charconv>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault::deployer {

namespace {

// Turns a typed 1-based number into a 0-based index. Trimmed text that is not all digits, or that
// falls outside 1..count, gives nothing: with count 4, " 3 " gives 2, and "3x", "0" or "5" give
// nothing.
std::optional<size_t> ParseChoice(std::string_view text, size_t count) {
  text = TrimSpace(text);
  size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > count) return std::nullopt;
  return value - 1;
}

}  // namespace

std::optional<size_t> ChooseFromMenu(const EngineSystem& system, std::string_view title,
                                     const std::vector<std::string>& items) {
  // A single item is returned without printing or reading anything.
  if (items.size() == 1) return 0;
  system.print(title);
  for (size_t i = 0; i < items.size(); ++i) system.print(fmt::format("  {}. {}", i + 1, items[i]));
  for (;;) {
    system.print(fmt::format("Type a number from 1 to {} and press Enter:", items.size()));
    std::optional<std::string> line = system.readLine();
    if (!line) return std::nullopt;
    if (std::optional<size_t> choice = ParseChoice(*line, items.size())) return choice;
    system.print(fmt::format("{} is not in the list.", Quote(std::string(TrimSpace(*line)))));
  }
}

bool ConfirmByTyping(const EngineSystem& system, std::string_view prompt,
                     std::string_view expected) {
  system.print(prompt);
  std::optional<std::string> line = system.readLine();
  return line && TrimSpace(*line) == expected;
}

}  // namespace brevault::deployer
