// UTF-8 (every text of ours) to and from UTF-16 (every text of the Win32 API).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brevault::platform::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring Widen(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

// A path as UTF-8, for messages and names handed back to portable code.
std::string PathText(const std::filesystem::path& path);

// A variable of our environment as UTF-8; unset when it is not set.
std::optional<std::string> EnvironmentVariable(std::wstring_view name);

}  // namespace brevault::platform::windows
