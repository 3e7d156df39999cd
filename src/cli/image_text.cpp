/*
 * Turns image-workspace records into terminal text and marks the chosen edition. Three accessors
 * read a key only when the record is an object and the value has the expected type. Otherwise they
 * give an empty string, 0 or the caller's fallback, so a malformed record is formatted with
 * defaults instead of throwing.
 */
#include "cli/image_text.h"

#include <fmt/format.h>

namespace brevault::cli {

namespace {

std::string Text(const Json& record, const char* key) {
  const Json* value = record.is_object() && record.contains(key) ? &record.at(key) : nullptr;
  return value && value->is_string() ? value->get<std::string>() : "";
}

int64_t Number(const Json& record, const char* key) {
  const Json* value = record.is_object() && record.contains(key) ? &record.at(key) : nullptr;
  return value && value->is_number_integer() ? value->get<int64_t>() : 0;
}

bool Flag(const Json& record, const char* key, bool fallback) {
  const Json* value = record.is_object() && record.contains(key) ? &record.at(key) : nullptr;
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

Json MarkChosenEdition(Json editions, int64_t selectedIndex, const Json& selection) {
  if (!editions.is_array()) return editions;
  std::string chosenName =
      Flag(selection, "editionSelected", false) ? Text(selection, "displayName") : "";
  bool byIndex = false;
  // byIndex needs a record carrying selectedIndex and an index above 0. Without the > 0 check, a
  // selectedIndex of 0 would match records that lack an index, because Number gives 0 for them.
  for (const Json& edition : editions) byIndex |= Number(edition, "index") == selectedIndex;
  byIndex &= selectedIndex > 0;
  bool marked = false;
  for (Json& edition : editions) {
    bool chosen =
        byIndex ? Number(edition, "index") == selectedIndex
                : !marked && !chosenName.empty() && Text(edition, "displayName") == chosenName;
    marked |= chosen;
    edition["selected"] = chosen;
  }
  return editions;
}

std::string EditionsText(const Json& editions) {
  if (editions.empty()) return "No editions found.";
  std::string text;
  for (const Json& edition : editions) {
    // The index is right-aligned in three characters, so numbers up to 999 line up.
    text += fmt::format("{:>3}  {}{}\n", Number(edition, "index"), Text(edition, "displayName"),
                        Flag(edition, "selected", false) ? "  (chosen)" : "");
  }
  return text;
}

std::string MsuStatusText(const Json& status) {
  std::string injected = Text(status, "injectedFileName");
  std::string at = Text(status, "injectedAt");
  std::string text = "Injected update: " + (injected.empty() ? "none" : injected);
  if (!injected.empty() && !at.empty()) text += " (at " + at + ")";
  if (Flag(status, "inProgress", false)) {
    text += fmt::format("\nInjecting now: {}, {}%", Text(status, "currentFileName"),
                        Number(status, "progress"));
  }
  // injectionAvailable defaults to true, so the line appears only when the status explicitly says
  // false.
  if (!Flag(status, "injectionAvailable", true)) {
    std::string reason = Text(status, "injectionUnavailableReason");
    text += "\nInjection unavailable: " + (reason.empty() ? "not on this system" : reason);
  }
  return text;
}

}  // namespace brevault::cli
