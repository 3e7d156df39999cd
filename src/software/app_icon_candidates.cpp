#include "software/app_icon_candidates.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "common/text.h"

namespace brevault {

int parseIconDimension(std::string_view sizes) {
  int largest = 0;
  std::string lowered = ToLowerAscii(sizes);
  for (std::string_view token : SplitFields(lowered)) {
    size_t x = token.find('x');
    if (x == std::string_view::npos) continue;
    std::string_view width = token.substr(0, x);
    int value = 0;
    auto [end, error] = std::from_chars(width.data(), width.data() + width.size(), value);
    if (error == std::errc() && end == width.data() + width.size()) {
      largest = std::max(largest, value);
    }
  }
  return largest;
}

namespace {

struct GumboDeleter {
  void operator()(GumboOutput* output) const {
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};
using GumboTree = std::unique_ptr<GumboOutput, GumboDeleter>;

GumboTree Parse(std::string_view html) {
  return GumboTree(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()));
}

using Attributes = std::map<std::string, std::string>;

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The raw attributes of one start tag ("name=value" as written), in source order. Only used to
// find duplicated names, which the HTML5 tree builder drops after the first.
std::vector<std::pair<std::string, std::string_view>> RawAttributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string_view>> found;
  size_t i = 1;
  while (i < tag.size() && !IsTagSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && (IsTagSpace(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size() || tag[i] == '>') break;
    size_t start = i++;
    while (i < tag.size() && !IsTagSpace(tag[i]) && tag[i] != '/' && tag[i] != '>' && tag[i] != '=')
      ++i;
    std::string name = ToLowerAscii(tag.substr(start, i - start));
    size_t afterName = i;
    while (i < tag.size() && IsTagSpace(tag[i])) ++i;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && IsTagSpace(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        size_t close = tag.find(tag[i], i + 1);
        i = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        while (i < tag.size() && !IsTagSpace(tag[i]) && tag[i] != '>') ++i;
      }
    } else {
      i = afterName;
    }
    found.emplace_back(std::move(name), tag.substr(start, i - start));
  }
  return found;
}

Attributes FromGumbo(const GumboElement& element) {
  Attributes attributes;
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    attributes.emplace(ToLowerAscii(attribute->name), attribute->value);
  }
  return attributes;
}

const GumboElement* FindElement(const GumboNode* node, GumboTag tag);

// With duplicated attributes the last one counts: the tag is parsed again with its attributes in
// reverse order, so the tree builder keeps the last ones (character references decoded as usual).
Attributes LastAttributesWin(const GumboElement& element, GumboTag tag) {
  std::string_view original(element.original_tag.data, element.original_tag.length);
  auto raw = RawAttributes(original);
  if (raw.size() <= element.attributes.length) return FromGumbo(element);
  std::string reversed = tag == GUMBO_TAG_LINK ? "<link" : "<meta";
  for (auto it = raw.rbegin(); it != raw.rend(); ++it) {
    reversed += ' ';
    reversed += it->second;
  }
  reversed += '>';
  GumboTree tree = Parse(reversed);
  const GumboElement* again = tree ? FindElement(tree->root, tag) : nullptr;
  return again ? FromGumbo(*again) : FromGumbo(element);
}

std::string Get(const Attributes& attributes, const std::string& name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string() : it->second;
}

std::optional<appIconCandidate> FromLink(const Attributes& attributes) {
  std::string href = Get(attributes, "href");
  if (TrimSpace(href).empty()) return std::nullopt;
  bool icon = false;
  bool touchIcon = false;
  std::string rel = ToLowerAscii(Get(attributes, "rel"));
  for (std::string_view token : SplitFields(rel)) {
    icon = icon || token == "icon" || token == "shortcut";
    touchIcon = touchIcon || token == "apple-touch-icon" || token == "apple-touch-icon-precomposed";
  }
  if (!icon && !touchIcon) return std::nullopt;
  return appIconCandidate{href, parseIconDimension(Get(attributes, "sizes")), icon ? 2 : 0};
}

std::optional<appIconCandidate> FromMeta(const Attributes& attributes) {
  std::string content = Get(attributes, "content");
  if (ToLowerAscii(Get(attributes, "name")) != "msapplication-tileimage") return std::nullopt;
  if (TrimSpace(content).empty()) return std::nullopt;
  return appIconCandidate{content, 0, 1};
}

template <typename Visit>
void ForEachElement(const GumboNode* node, Visit&& visit) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE &&
      node->type != GUMBO_NODE_DOCUMENT) {
    return;
  }
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  if (node->type != GUMBO_NODE_DOCUMENT) visit(node->v.element);
  for (unsigned i = 0; i < children.length; ++i) {
    ForEachElement(static_cast<const GumboNode*>(children.data[i]), visit);
  }
}

const GumboElement* FindElement(const GumboNode* node, GumboTag tag) {
  const GumboElement* found = nullptr;
  ForEachElement(node, [&](const GumboElement& element) {
    if (!found && element.tag == tag) found = &element;
  });
  return found;
}

}  // namespace

std::vector<appIconCandidate> extractIconCandidates(std::string_view html) {
  std::vector<appIconCandidate> candidates;
  GumboTree tree = Parse(html);
  if (!tree) return candidates;
  ForEachElement(tree->document, [&](const GumboElement& element) {
    // Elements the tree builder made up have no tag text of their own.
    if (element.original_tag.length == 0) return;
    if (element.tag != GUMBO_TAG_LINK && element.tag != GUMBO_TAG_META) return;
    Attributes attributes = LastAttributesWin(element, element.tag);
    auto candidate = element.tag == GUMBO_TAG_LINK ? FromLink(attributes) : FromMeta(attributes);
    if (candidate) candidates.push_back(std::move(*candidate));
  });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const appIconCandidate& a, const appIconCandidate& b) {
                     if (a.rank != b.rank) return a.rank < b.rank;
                     return a.dimension > b.dimension;
                   });
  return candidates;
}

}  // namespace brevault
