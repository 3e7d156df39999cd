/*
 * Checks names and relative paths against Windows rules, with both slash kinds as separators.
 * SplitElements feeds two steps: the device-name check of every element, and CleanRelativePath,
 * which resolves "." and ".." lexically. EntryInsideBase chains IsLocalRelativePath with that
 * clean form and also refuses the base itself.
 */
#include "common/path_rules.h"

#include <array>
#include <vector>

#include "common/text.h"

namespace brevault {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> SplitElements(std::string_view path) {
  std::vector<std::string_view> elements;
  size_t start = 0;
  // Running to size() inclusive emits the last element too; doubled, leading or trailing
  // separators give empty elements ("a//b/" gives "a", "", "b", "").
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      elements.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return elements;
}

bool IsReservedBaseName(std::string_view base) {
  static constexpr std::array<std::string_view, 6> kFixed = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kFixed) {
    if (EqualsIgnoreCase(base, name)) return true;
  }
  // Only four-character bases reach the prefix check, e.g. "com7": the last character must be 1 to
  // 9, so "COM0" and "COM10" are not reserved.
  if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
  return EqualsIgnoreCase(base.substr(0, 3), "COM") || EqualsIgnoreCase(base.substr(0, 3), "LPT");
}

}  // namespace

std::string_view AfterLastSeparator(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view BaseName(std::string_view path) {
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  return AfterLastSeparator(path);
}

bool IsReservedDeviceName(std::string_view name) {
  // Windows ignores everything from the first dot (or stream colon) and the spaces before it.
  std::string_view base = name.substr(0, name.find_first_of(".:"));
  while (base.ends_with(' ')) base.remove_suffix(1);
  return IsReservedBaseName(base);
}

bool IsPlainLocalName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length keeps the NUL byte in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
  return !IsReservedDeviceName(name);
}

bool IsWindowsFileName(std::string_view name) {
  if (!IsPlainLocalName(name)) return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return name.find_first_of("<>\"|?*") == std::string_view::npos;
}

bool IsLocalRelativePath(std::string_view path) {
  if (path.empty() || IsSeparator(path.front())) return false;
  if (path.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return false;
  for (std::string_view element : SplitElements(path)) {
    if (IsReservedDeviceName(element)) return false;
  }
  // Climbing is judged on the cleaned form: "a/../../b" cleans to "../b" and is refused.
  std::string clean = CleanRelativePath(path);
  return clean != ".." && !clean.starts_with("../");
}

std::string CleanRelativePath(std::string_view path) {
  std::vector<std::string_view> kept;
  for (std::string_view element : SplitElements(path)) {
    if (element.empty() || element == ".") continue;
    // A ".." only cancels a real element before it; with nothing or another ".." kept it stays, so
    // "../a/../.." gives "../..".
    if (element == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else {
      kept.push_back(element);
    }
  }
  if (kept.empty()) return ".";
  std::string clean;
  for (std::string_view element : kept) {
    if (!clean.empty()) clean += '/';
    clean += element;
  }
  return clean;
}

std::optional<std::string> EntryInsideBase(std::string_view relativePath) {
  if (!IsLocalRelativePath(relativePath)) return std::nullopt;
  std::string clean = CleanRelativePath(relativePath);
  if (clean == "." || clean == ".." || clean.starts_with("../")) return std::nullopt;
  return clean;
}

}  // namespace brevault
