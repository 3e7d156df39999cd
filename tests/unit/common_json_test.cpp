/*
 * Checks the JSON helpers through their public calls. The pretty writer keeps key insertion order,
 * indents by two spaces, ends with no newline, and escapes HTML characters only on request. Parse
 * failures come back as error values rather than exceptions. Input nested past the depth limit is
 * refused before parsing, both directly and inside ReadJsonRecord. Typed field readers enforce
 * whole numbers in range, find keys exactly before falling back to case-insensitive matching, and
 * treat wrong types as absent.
 */
#include <gtest/gtest.h>

#include "common/json.h"

namespace brevault {
namespace {

TEST(CommonJson, WriteKeepsKeyOrderWithTwoSpaceIndentAndNoTrailingNewline) {
  // Keys are inserted out of alphabetical order, so the expected text shows that the writer keeps
  // insertion order instead of sorting.
  Json record = Json::object();
  record["zeta"] = "last letter first";
  record["alpha"] = 1;
  record["list"] = Json::array({true, nullptr});
  // An empty array prints as [] on one line, while a non-empty array puts each element on its own
  // line one indent deeper.
  record["empty"] = Json::array();
  EXPECT_EQ(WriteJson(record),
            "{\n"
            "  \"zeta\": \"last letter first\",\n"
            "  \"alpha\": 1,\n"
            "  \"list\": [\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": []\n"
            "}");
}

TEST(CommonJson, HtmlEscapingOnlyWhenAsked) {
  // The braced initializer builds an object with one key; its value has markup characters and
  // quotes.
  Json record = {{"script", "<a href=\"x\">&</a>"}};
  EXPECT_EQ(WriteJson(record), "{\n  \"script\": \"<a href=\\\"x\\\">&</a>\"\n}");
  EXPECT_EQ(WriteJson(record, {.escapeHtml = true}),
            "{\n  \"script\": \"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\"\n}");
  // The escaped form reads back as the original text.
  Result<Json> back = ParseJson(WriteJson(record, {.escapeHtml = true}));
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["script"], "<a href=\"x\">&</a>");
}

TEST(CommonJson, CompactIsOneLine) {
  // The compact form keeps key order ("b" before "a") and adds no spaces after colons or commas.
  Json record = {{"b", 1}, {"a", {1, 2}}};
  EXPECT_EQ(WriteJsonCompact(record), R"({"b":1,"a":[1,2]})");
}

TEST(CommonJson, ParseFailureIsAnError) {
  // A truncated object and empty text both fail; the Result converts to false.
  EXPECT_FALSE(ParseJson("{\"a\": "));
  EXPECT_FALSE(ParseJson(""));
  EXPECT_TRUE(ParseJson("[]"));
}

// Outside input does not choose the depth that copies of the value recurse to.
TEST(CommonJson, NestingBeyondTheLimitIsRefusedBeforeParsing) {
  // Builds depth openers, then inner, then depth closers, so nested(2, "{\"a\":", "}", "1") gives
  // {"a":{"a":1}}.
  auto nested = [](int depth, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  // Exactly kMaxJsonDepth levels are accepted in both array and object form; one level more is
  // refused.
  EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth, "[", "]")));
  EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth, "{\"a\":", "}", "1")));
  EXPECT_FALSE(ParseJson(nested(kMaxJsonDepth + 1, "{\"a\":", "}", "1")));
  // 100000 levels would be deep enough to harm recursive copies; the refusal comes back as an
  // error with a fixed message.
  Result<Json> deep = ParseJson(nested(100000, "[", "]"));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "JSON nesting is deeper than 256 levels");
  // Brackets inside strings (escaped quotes too) are text, not nesting.
  std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  Result<Json> flat = ParseJson(text);
  ASSERT_TRUE(flat) << flat.error().message();
  // 1000 + 1 + 1000 = 2001: the escaped quote decodes to a single character.
  EXPECT_EQ((*flat)[0].get<std::string>().size(), 2001u);

  // Record readers that parse inside ReadJsonRecord get the same refusal as an error value.
  Result<Json> record = ReadJsonRecord<Json>(
      [&] { return ParseJsonRecordText(nested(100000, "{\"a\":", "}", "1")); });
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(), "JSON nesting is deeper than 256 levels");
  EXPECT_TRUE(
      ReadJsonRecord<Json>([&] { return ParseJsonRecordText(nested(kMaxJsonDepth, "[", "]")); }));
}

// WholeNumberField matches the key case-insensitively. It accepts integral doubles such as 2.0 and
// reads null or a missing key as 0. It refuses fractions, values outside int64_t, and non-number
// types, each with its own message.
TEST(CommonJson, WholeNumberFieldsAreWholeAndInRange) {
  struct Case {
    const char* json;
    int64_t value;
    const char* error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"SizeBytes": 3000000000})", 3000000000, ""},
      {R"({"sizeBytes": 2.0})", 2, ""},
      {R"({"sizeBytes": null})", 0, ""},
      {R"({})", 0, ""},
      {R"({"sizeBytes": 1.5})", 0, "\"sizeBytes\" is invalid: 1.5 is not a whole number"},
      {R"({"sizeBytes": 1e30})", 0, "\"sizeBytes\" is invalid: 1e+30 is out of range"},
      {R"({"sizeBytes": 18446744073709551615})", 0,
       "\"sizeBytes\" is invalid: 18446744073709551615 is out of range"},
      {R"({"sizeBytes": "12"})", 0, "\"sizeBytes\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<int64_t> read =
        ReadJsonRecord<int64_t>([&] { return WholeNumberField(Json::parse(c.json), "sizeBytes"); });
    // An empty error string marks a case that must read successfully; only its first character is
    // tested.
    if (*c.error == '\0') {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(*read, c.value);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// An exact-case key wins even when a differently cased key comes first. Otherwise the first
// case-insensitive match in document order is returned. A prefix never matches, and a non-object
// gives nullptr.
TEST(CommonJson, FindKeyPrefersExactMatchThenIgnoresCase) {
  Result<Json> parsed = ParseJson(R"({"TaskSequence": 1, "taskSequence": 2, "NAME": "n"})");
  ASSERT_TRUE(parsed);
  ASSERT_NE(FindKey(*parsed, "taskSequence"), nullptr);
  EXPECT_EQ(*FindKey(*parsed, "taskSequence"), 2);
  // Here no key matches exactly, so the earlier "TaskSequence" wins over the later "taskSequence".
  EXPECT_EQ(*FindKey(*parsed, "TASKSEQUENCE"), 1);  // first case-insensitive match
  EXPECT_EQ(*FindKey(*parsed, "name"), "n");
  EXPECT_EQ(FindKey(*parsed, "nam"), nullptr);
  EXPECT_EQ(FindKey(Json::array({1}), "name"), nullptr);
}

// Each typed reader returns nullopt when the value has the wrong type. That covers a number read
// as a string, 1.5 read as an int, and null read as a bool, as well as a missing key.
TEST(CommonJson, TypedReadsTreatWrongTypesAsAbsent) {
  Result<Json> parsed =
      ParseJson(R"({"Name": "x", "Count": 3, "Enabled": true, "Other": null, "Big": 1.5})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(ReadString(*parsed, "name"), "x");
  EXPECT_EQ(ReadInt(*parsed, "count"), 3);
  EXPECT_EQ(ReadBool(*parsed, "enabled"), true);
  EXPECT_EQ(ReadString(*parsed, "count"), std::nullopt);
  EXPECT_EQ(ReadInt(*parsed, "name"), std::nullopt);
  EXPECT_EQ(ReadInt(*parsed, "big"), std::nullopt);
  EXPECT_EQ(ReadBool(*parsed, "other"), std::nullopt);
  EXPECT_EQ(ReadString(*parsed, "missing"), std::nullopt);
}

}  // namespace
}  // namespace brevault
