// Template passwords never leave for the assistant: every member named "password" is hidden,
// the rest of the document stays.
#include <gtest/gtest.h>

#include "common/password_masking.h"

namespace brevault {
namespace {

// The expected document, with "<hidden>" standing for the marker.
Json Expected(std::string text) {
  for (size_t at; (at = text.find("<hidden>")) != std::string::npos;) {
    text.replace(at, 8, kHiddenPasswordMarker);
  }
  return Json::parse(text);
}

TEST(AgentPasswordMasking, HidesEveryPasswordAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // empty: nothing to hide
  };
  const Case cases[] = {
      {"a template",
       R"({"name": "Office", "accounts": [{"username": "admin", "password": "S3cret!",
           "accountType": "Administrator"}, {"username": "guest", "password": ""}],
           "taskSequence": [{"type": "script", "scriptId": "script-1"}]})",
       R"({"name": "Office", "accounts": [{"username": "admin", "password": "<hidden>",
           "accountType": "Administrator"}, {"username": "guest", "password": ""}],
           "taskSequence": [{"type": "script", "scriptId": "script-1"}]})"},
      {"keys in any letter case, values of any type, at any depth",
       R"([{"a": {"b": [{"PASSWORD": 12345}]}}, {"Password": {"nested": "x"}}])",
       R"([{"a": {"b": [{"PASSWORD": "<hidden>"}]}}, {"Password": "<hidden>"}])"},
      {"no password", R"({"accounts": [{"username": "admin"}]})", ""},
      {"only empty passwords", R"({"password": ""})", ""},
      {"no JSON", "password: hunter2", ""},
      {"cut-off JSON", R"({"password": "hunter2")", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> masked = MaskPasswordsInJsonText(c.text);
    ASSERT_EQ(masked.has_value(), !c.want.empty());
    if (!masked) continue;
    // Two-space indented, members in their order.
    EXPECT_EQ(*masked, WriteJson(Expected(c.want)));
  }
}

}  // namespace
}  // namespace brevault
