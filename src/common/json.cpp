/*
 * Writes, parses and reads JSON records. Every parse first runs a text scan that measures nesting
 * depth and refuses anything deeper than kMaxJsonDepth, so the library never recurses past that
 * limit. Field readers find keys through FindKey, so all of them share one case-insensitive
 * lookup. Strict readers throw JsonFieldError, which ReadJsonRecord turns into a Result; lenient
 * readers return nullopt instead.
 */
#include "common/json.h"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "common/text.h"

namespace brevault {

static std::string EscapeHtml(std::string text) {
  // <, > and & can only occur inside JSON strings, so a plain replacement is exact.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string WriteJson(const Json& value, JsonWriteOptions options) {
  // Indent 2 without ASCII escaping writes UTF-8 as it is; the replace handler writes U+FFFD for
  // invalid UTF-8 instead of throwing.
  std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
  return options.escapeHtml ? EscapeHtml(std::move(text)) : text;
}

std::string WriteJsonCompact(const Json& value) {
  // An indent of -1 puts the whole value on one line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The deepest nesting of arrays and objects, counted outside strings; stops counting past
// `limit`.
static int NestingDepth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  // Stops as soon as deepest passes the limit, so a deeply nested text is scanned only up to its
  // limit+1-th opener.
  for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      // Unbalanced closers can push depth below zero; the scan carries on and leaves the syntax
      // error to the parser.
      --depth;
    }
  }
  return deepest;
}

static Status CheckNestingDepth(std::string_view text) {
  // "[[1]]" has depth 2; 257 nested openers give 257, which is over 256 and fails.
  if (NestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
    return Fail(fmt::format("JSON nesting is deeper than {} levels", kMaxJsonDepth));
  }
  return Ok();
}

Result<Json> ParseJson(std::string_view text) {
  if (Status shallow = CheckNestingDepth(text); !shallow) return Fail(shallow.error());
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return Fail(JsonErrorText(e));
  }
}

// Throws instead of returning so that readers run inside ReadJsonRecord report depth like any
// field error.
Json ParseJsonRecordText(std::string_view text) {
  if (Status shallow = CheckNestingDepth(text); !shallow) {
    throw JsonFieldError(shallow.error().message());
  }
  return Json::parse(text.begin(), text.end());
}

Result<Json> ParseFirstJsonValue(std::string_view text) {
  if (Status shallow = CheckNestingDepth(text); !shallow) return Fail(shallow.error());
  try {
    // A stream read stops after the first value, where a whole-text parse wants nothing after it.
    std::istringstream in{std::string(text)};
    Json value;
    in >> value;
    return value;
  } catch (const Json::exception& e) {
    return Fail(JsonErrorText(e));
  }
}

std::string JsonErrorText(const Json::exception& failure) {
  std::string text = failure.what();
  // "[json.exception.parse_error.101] parse error at …" becomes "parse error at …"; any other text
  // keeps its start.
  if (size_t tag = text.find("] "); text.starts_with("[json.exception.") && tag != text.npos) {
    text.erase(0, tag + 2);
  }
  // Cuts from "; last read:" to the end.
  if (size_t quoted = text.find("; last read:"); quoted != text.npos) text.erase(quoted);
  return text;
}

void RequireJsonObject(const Json& json) {
  if (json.is_object()) return;
  throw JsonFieldError(std::string("expected a JSON object, found ") + json.type_name());
}

std::string StringField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return {};
  if (!value->is_string()) throw JsonFieldError(Quote(key) + " is not a string");
  return value->get<std::string>();
}

int64_t WholeNumberField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return 0;
  if (!value->is_number()) throw JsonFieldError(Quote(key) + " is not a number");
  // Checked before get, so 1.5 throws "\"key\" is invalid: 1.5 is not a whole number" instead of
  // reading 1.
  if (std::optional<std::string> problem = WholeNumberProblem<int64_t>(*value)) {
    throw JsonFieldError(Quote(key) + " is invalid: " + *problem);
  }
  return value->get<int64_t>();
}

bool BoolField(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || value->is_null()) return false;
  if (!value->is_boolean()) throw JsonFieldError(Quote(key) + " is not a boolean");
  return value->get<bool>();
}

// An exact match wins even when a case-folded one comes first; otherwise the first folded match is
// used. In {"Name":1,"name":2}, key "name" finds 2 and "NAME" finds 1.
const Json* FindKey(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (!folded && EqualsIgnoreCase(it.key(), key)) folded = &it.value();
  }
  return folded;
}

std::optional<std::string> ReadString(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<long long> ReadInt(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  // Integer covers signed and unsigned values but not floats, so 2.0 reads as absent.
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<long long>();
}

std::optional<bool> ReadBool(const Json& object, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace brevault
