/*
 * Table tests for the pure chat rules: the checks on chat IDs and titles, titles derived from a
 * first message, export file names, and the Markdown rendering of a chat with its messages and
 * parts.
 */
#include <gtest/gtest.h>

#include "agent/agent_chat_rules.h"
#include "agent/agent_export.h"

namespace brevault {
namespace {

// Repeat builds strings of exact length to probe the limits.
std::string Repeat(std::string_view piece, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += piece;
  return text;
}

TEST(AgentChatRules, ChatIds) {
  struct Case {
    std::string id;
    std::string want;  // the id in use, or the error
    bool ok;
  };
  // IDs are trimmed first. A length of 128 passes and 129 fails. Only letters, digits, hyphens and
  // underscores are allowed, so dots, slashes and non-ASCII bytes fail, and a blank ID fails as
  // empty.
  const Case cases[] = {
      {Repeat("a", 128), Repeat("a", 128), true},
      {Repeat("a", 129), "chat ID must be 128 characters or fewer", false},
      {"  chat-1_A  ", "chat-1_A", true},
      {"chat.1", "chat ID contains invalid characters", false},
      {"chat/1", "chat ID contains invalid characters", false},
      {"ch\xC3\xA9", "chat ID contains invalid characters", false},
      {" \t ", "chat ID cannot be empty", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Result<std::string> id = validateAgentChatID(c.id);
    ASSERT_EQ(id.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *id : id.error().message(), c.want);
  }
  // Generated IDs are 21 characters starting with "chat-", and they must pass the same check.
  Result<std::string> made = generateAgentChatID();
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 21u);
  EXPECT_TRUE(made->starts_with("chat-"));
  EXPECT_TRUE(validateAgentChatID(*made));
}

TEST(AgentChatRules, TitlesCountCodePointsAndNormaliseSpace) {
  // "é" is two bytes: 120 of them are 240 bytes but 120 characters.
  EXPECT_EQ(validateAgentChatTitle(Repeat("\xC3\xA9", 120)).value(), Repeat("\xC3\xA9", 120));
  EXPECT_EQ(validateAgentChatTitle(Repeat("\xC3\xA9", 121)).error().message(),
            "chat name must be 120 characters or fewer");
  EXPECT_EQ(validateAgentChatTitle("   ").error().message(), "chat name cannot be empty");
  // A no-break space and an ideographic space count as white space too.
  EXPECT_EQ(validateAgentChatTitle("\xC2\xA0 My \t\n chat\xE3\x80\x80").value(), "My chat");
}

TEST(AgentChatRules, DerivedTitles) {
  EXPECT_EQ(deriveAgentChatTitle("   hello    world  "), "hello world");
  EXPECT_EQ(deriveAgentChatTitle(" \n "), "New chat");
  // A title of 40 characters is kept whole. A longer one is cut to 40 code points plus "...", so
  // 41 two-byte characters give 40 of them and the dots.
  EXPECT_EQ(deriveAgentChatTitle(Repeat("x", 40)), Repeat("x", 40));
  EXPECT_EQ(deriveAgentChatTitle(Repeat("\xC3\xA9", 41)), Repeat("\xC3\xA9", 40) + "...");
}

TEST(AgentChatExport, FileNames) {
  // Slashes-only yields the default name and a colon becomes a hyphen. Leading and trailing dots,
  // hyphens and spaces are trimmed, and names are cut to 80 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"///", "New chat"},
      {"Setup: Stra\xC3\x9F"
       "e",
       "Setup- Stra\xC3\x9F"
       "e"},
      {"  .-Report_1 v2.-  ", "Report_1 v2"},
      {Repeat("a", 100), Repeat("a", 80)},
      // The cut may leave a trailing space.
      {Repeat("a", 79) + " b", Repeat("a", 79) + " "},
      {"\xD9\xA3 \xE6\x97\xA5", "\xD9\xA3 \xE6\x97\xA5"},  // Arabic-Indic three, a CJK letter
  };
  for (const auto& [title, want] : cases) {
    SCOPED_TRACE(title);
    EXPECT_EQ(sanitizeAgentChatExportFilename(title), want);
  }
}

TEST(AgentChatExport, RendersMessagesReasoningAndToolCalls) {
  AgentChat chat{.id = "c", .title = "Disk check"};
  chat.messages.push_back({.role = "user", .text = "Check the disk"});
  chat.messages.push_back({.role = "user", .text = ""});
  AgentChatMessage answer{.role = "assistant", .text = "ignored when there are parts"};
  answer.parts = {
      {.type = "reasoning", .text = "one\ntwo\nthree"},
      {.type = "text", .text = "Running it."},
      {.type = "tool",
       .toolCallId = "t1",
       .toolName = "shell",
       .state = "output-available",
       .input = Json{{"command", "Get-Disk"}, {"timeout", 5}},
       .output = "Disk 0"},
      {.type = "tool",
       .toolCallId = "t2",
       .input = Json{{"z", "<a&b>"}, {"a", 1}},
       .errorText = "boom"},
      {.type = "tool",
       .toolCallId = "t3",
       .toolName = "write",
       .state = "output-denied",
       .input = Json{{"path", "x"}},
       .approval = AgentChatToolApproval{false, "no"}},
      {.type = "tool", .toolName = "no id"},
      {.type = "text"},
  };
  chat.messages.push_back(answer);
  chat.messages.push_back({.role = "assistant", .text = "Plain answer"});

  // Empty user messages still get a heading. Parts replace the message text, and reasoning becomes
  // quoted lines. The shell tool shows its command as a powershell block. A nameless tool is
  // called "tool", and its input is shown as JSON with sorted keys and escaped <, > and &. An
  // error goes in a text block, and a denied call shows only its input. A part without an ID and
  // an empty text part render nothing.
  EXPECT_EQ(
      renderAgentChatMarkdown(chat),
      "# Disk check\n\n"
      "## You\n\nCheck the disk\n\n"
      "## You\n\n\n\n"
      "## Olvi Agent\n\n"
      "> one\n> two\n> three\n\n"
      "Running it.\n\n"
      "### Tool call: shell\n\n```powershell\nGet-Disk\n```\n\n```\nDisk 0\n```\n\n"
      "### Tool call: tool\n\n```json\n{\n  \"a\": 1,\n  \"z\": \"\\u003ca\\u0026b\\u003e\"\n}\n"
      "```\n\n```text\nboom\n```\n\n"
      "### Tool call: write\n\n```json\n{\n  \"path\": \"x\"\n}\n```\n\n"
      "## Olvi Agent\n\nPlain answer\n\n");
}

}  // namespace
}  // namespace brevault
