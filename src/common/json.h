// JSON conventions of every stored and served record: ordered keys on write, two-space indent,
// no trailing newline, optional HTML escaping; case-insensitive keys on read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.h"

namespace brevault {

using Json = nlohmann::ordered_json;

struct JsonWriteOptions {
  bool escapeHtml = false;  // write <, >, & as \u003c, \u003e, \u0026
};

// Pretty-printed with a two-space indent and no trailing newline.
std::string WriteJson(const Json& value, JsonWriteOptions options = {});
// One line, for the wire.
std::string WriteJsonCompact(const Json& value);

Result<Json> ParseJson(std::string_view text);

// The member of `object` whose key equals `key` exactly, else one that equals it without regard
// to ASCII letter case; null when `object` is not an object or has no such key.
const Json* FindKey(const Json& object, std::string_view key);

// Typed reads that treat a missing key, a null or a value of another type as absent.
std::optional<std::string> ReadString(const Json& object, std::string_view key);
std::optional<long long> ReadInt(const Json& object, std::string_view key);
std::optional<bool> ReadBool(const Json& object, std::string_view key);

}  // namespace brevault
