#include "software/html_start_tags.h"

#include <array>
#include <cctype>
#include <string>

#include "common/text.h"

namespace brevault {

namespace {

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAsciiLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// Elements whose content is text up to their own end tag, never markup.
constexpr std::array<std::string_view, 10> kRawTextElements = {
    "script", "style",   "textarea", "title",    "xmp",
    "iframe", "noembed", "noframes", "noscript", "plaintext"};

bool IsRawText(std::string_view name) {
  for (std::string_view raw : kRawTextElements) {
    if (name == raw) return true;
  }
  return false;
}

// The end of the tag that starts at `start` (one past its ">"), with quoted attribute values
// taken whole; npos when the page ends first.
size_t TagEnd(std::string_view html, size_t start) {
  for (size_t i = start + 1; i < html.size(); ++i) {
    char c = html[i];
    if (c == '>') return i + 1;
    if (c != '=') continue;
    size_t value = i + 1;
    while (value < html.size() && IsTagSpace(html[value])) ++value;
    if (value < html.size() && (html[value] == '"' || html[value] == '\'')) {
      size_t close = html.find(html[value], value + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close;
    }
  }
  return std::string_view::npos;
}

// Where the text of a raw-text element `name` that starts at `from` ends: at its end tag, or at
// the end of the page.
size_t RawTextEnd(std::string_view html, size_t from, std::string_view name) {
  for (size_t at = html.find("</", from); at != std::string_view::npos;
       at = html.find("</", at + 2)) {
    std::string_view rest = html.substr(at + 2);
    if (rest.size() >= name.size() && EqualsIgnoreCase(rest.substr(0, name.size()), name) &&
        (rest.size() == name.size() || IsTagSpace(rest[name.size()]) || rest[name.size()] == '>' ||
         rest[name.size()] == '/')) {
      return at;
    }
  }
  return html.size();
}

// Past a comment ("<!--" to "-->"), a doctype or another "<!" or "<?" declaration.
size_t SkipDeclaration(std::string_view html, size_t start) {
  size_t end = html.substr(start).starts_with("<!--") ? html.find("-->", start + 4)
                                                      : html.find('>', start + 2);
  if (end == std::string_view::npos) return html.size();
  return end + (html[end] == '>' ? 1 : 3);
}

}  // namespace

void ForEachStartTag(
    std::string_view html,
    const std::function<bool(std::string_view name, std::string_view tag)>& visit) {
  size_t at = html.find('<');
  while (at != std::string_view::npos && at + 1 < html.size()) {
    char next = html[at + 1];
    if (next == '!' || next == '?') {
      at = html.find('<', SkipDeclaration(html, at));
      continue;
    }
    if (!IsAsciiLetter(next)) {  // an end tag or a stray "<"
      at = html.find('<', at + 1);
      continue;
    }
    size_t nameEnd = at + 1;
    while (nameEnd < html.size() && !IsTagSpace(html[nameEnd]) && html[nameEnd] != '/' &&
           html[nameEnd] != '>') {
      ++nameEnd;
    }
    size_t end = TagEnd(html, at);
    if (end == std::string_view::npos) return;
    std::string name = ToLowerAscii(html.substr(at + 1, nameEnd - at - 1));
    if (!visit(name, html.substr(at, end - at))) return;
    if (IsRawText(name)) end = RawTextEnd(html, end, name);
    at = html.find('<', end);
  }
}

}  // namespace brevault
