// JSON conventions of every stored and served record: ordered keys on write, two-space indent,
// no trailing newline, optional HTML escaping; case-insensitive keys on read.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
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

// Nesting deeper than this is refused before parsing: copying or comparing a value walks it
// recursively, so outside input must not choose its depth.
inline constexpr int kMaxJsonDepth = 256;

// Fails on a syntax error and on nesting beyond kMaxJsonDepth.
Result<Json> ParseJson(std::string_view text);
// The first JSON value of `text`; what follows it is not read. Nesting beyond kMaxJsonDepth
// anywhere in `text` is refused like ParseJson does.
Result<Json> ParseFirstJsonValue(std::string_view text);

// The member of `object` whose key equals `key` exactly, else one that equals it without regard
// to ASCII letter case; null when `object` is not an object or has no such key.
const Json* FindKey(const Json& object, std::string_view key);

// Typed reads that treat a missing key, a null or a value of another type as absent.
std::optional<std::string> ReadString(const Json& object, std::string_view key);
std::optional<long long> ReadInt(const Json& object, std::string_view key);
std::optional<bool> ReadBool(const Json& object, std::string_view key);

// The JSON library's message for users and logs: without its own tag
// ("[json.exception.type_error.302] ") and, for syntax errors, without the text it last read,
// which may be a secret.
std::string JsonErrorText(const Json::exception& failure);

// Fields of stored and received records, one policy for every reader: keys match without regard
// to case, a missing or null value reads as empty, and a value of another type throws
// JsonFieldError ("\"key\" is not a string"), which readers turn into their own error.
struct JsonFieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Throws JsonFieldError("expected a JSON object, found <type>") for anything but an object.
void RequireJsonObject(const Json& json);
std::string StringField(const Json& object, std::string_view key);
bool BoolField(const Json& object, std::string_view key);
// Why a number cannot be an integer of type `Value`; unset when it can, or when it is no number
// (the JSON library names that). The library alone would cut 1.5 to 1 and wrap 1e30.
template <typename Value>
std::optional<std::string> WholeNumberProblem(const Json& arg) {
  bool inRange = true;
  if (arg.is_number_unsigned()) {
    inRange = std::in_range<Value>(arg.get<uint64_t>());
  } else if (arg.is_number_integer()) {
    inRange = std::in_range<Value>(arg.get<int64_t>());
  } else if (arg.is_number_float()) {
    double value = arg.get<double>();
    if (!std::isfinite(value) || std::trunc(value) != value) {
      return fmt::format("{} is not a whole number", arg.dump());
    }
    inRange = value >= static_cast<double>(std::numeric_limits<Value>::min()) &&
              value <= static_cast<double>(std::numeric_limits<Value>::max());
  }
  if (inRange) return std::nullopt;
  return fmt::format("{} is out of range", arg.dump());
}

// A whole number of type int64_t; null or missing reads as 0. A fraction or a value out of range
// throws JsonFieldError naming the value, where the library alone would cut 1.5 to 1 and wrap 1e30.
int64_t WholeNumberField(const Json& object, std::string_view key);
// A list of records read with their own from_json; null or missing is an empty list.
template <typename T>
std::vector<T> ListField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return {};
  if (!value->is_array()) throw JsonFieldError(Quote(key) + " is not a list");
  std::vector<T> items;
  items.reserve(value->size());
  for (const Json& item : *value) items.push_back(item.get<T>());
  return items;
}
// ParseJson for readers run by ReadJsonRecord: throws JsonFieldError on nesting beyond
// kMaxJsonDepth and Json::exception on a syntax error.
Json ParseJsonRecordText(std::string_view text);

// Runs a reader that may throw JsonFieldError or Json::exception and returns its outcome as a
// value with a clean message.
template <typename T, typename Read>
Result<T> ReadJsonRecord(Read&& read) {
  try {
    return read();
  } catch (const JsonFieldError& failure) {
    return Fail(failure.what());
  } catch (const Json::exception& failure) {
    return Fail(JsonErrorText(failure));
  }
}

}  // namespace brevault
