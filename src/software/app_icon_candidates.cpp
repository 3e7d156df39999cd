/*
 * Finds icon candidates in an HTML page: link tags whose rel names an icon or apple-touch-icon,
 * and meta tags named msapplication-TileImage. ForEachStartTag yields each start tag, and each
 * link or meta tag is reparsed on its own with Gumbo. Duplicated attributes are first reordered so
 * the last one wins. The results are sorted by rank (touch icons 0, tile image 1, plain icons 2)
 * and then by width, largest first.
 */
#include "software/app_icon_candidates.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "common/text.h"
#include "software/html_start_tags.h"

namespace brevault {

// Returns the largest width in a sizes list, or 0 when none parses. Example: "16x16 32X32 any" is
// lowercased and split, "any" has no 'x', and the widths 16 and 32 give 32. Only the part before
// 'x' counts, and it must parse whole, so "x32" or "1ax2" is skipped.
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

// Frees a Gumbo tree with the same default options it was parsed with.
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

// Bounds on what one page costs: the icon links sit near its top, and each tag is parsed alone.
constexpr size_t kMaxScannedPageBytes = 1 << 20;
// Tags longer than 8 KiB are skipped unparsed.
constexpr size_t kMaxIconTagBytes = 8 << 10;
constexpr int kMaxIconTags = 256;
// Scanning stops after 256 examined link or meta tags, or after 32 candidates.
constexpr size_t kMaxIconCandidates = 32;

bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The raw attributes of one start tag ("name=value" as written), in source order, so that the
// last of a duplicated name can be made to count (the HTML5 tree builder keeps the first).
std::vector<std::pair<std::string, std::string_view>> RawAttributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string_view>> found;
  // Index 0 is the '<', so the scan starts by skipping the tag name.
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
      // A quoted value runs to its matching quote, or to the end of the tag if that quote never
      // comes. An unquoted value stops at whitespace or '>'.
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        size_t close = tag.find(tag[i], i + 1);
        i = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        while (i < tag.size() && !IsTagSpace(tag[i]) && tag[i] != '>') ++i;
      }
    } else {
      // An attribute with no '=' keeps only its name. The whitespace after it is left for the next
      // pass.
      i = afterName;
    }
    // Keeps the raw text as written, e.g. rel="icon", quotes included, ready to be written out
    // again.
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

// The first element `tag` of a tree, depth first, with an explicit stack.
const GumboElement* FindElement(const GumboNode* root, GumboTag tag) {
  std::vector<const GumboNode*> pending{root};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      if (node->v.element.tag == tag) return &node->v.element;
      children = &node->v.element.children;
    }
    if (children == nullptr) continue;
    // Children are pushed last-first, so the first child is popped first and the search visits
    // nodes in document order.
    for (unsigned i = children->length; i > 0; --i) {
      pending.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
    }
  }
  return nullptr;
}

// The attributes of one start tag, parsed alone. With duplicated attributes the last one counts:
// the tag is parsed again with its attributes in reverse order, so the tree builder keeps the
// last ones (character references decoded as usual).
Attributes TagAttributes(std::string_view tagText, GumboTag tag) {
  auto raw = RawAttributes(tagText);
  std::string text(tagText);
  // Example: <link rel=icon rel=apple-touch-icon href=a> is rebuilt as <link href=a
  // rel=apple-touch-icon rel=icon>. Gumbo keeps the first rel, which was the last one written.
  // With at most one attribute, the tag is parsed as written.
  if (raw.size() > 1) {
    text = tag == GUMBO_TAG_LINK ? "<link" : "<meta";
    for (auto it = raw.rbegin(); it != raw.rend(); ++it) {
      text += ' ';
      text += it->second;
    }
    text += '>';
  }
  GumboTree tree = Parse(text);
  // Gumbo wraps the lone tag in a full document, so the element is searched for rather than
  // assumed to sit at the root.
  const GumboElement* element = tree ? FindElement(tree->document, tag) : nullptr;
  return element ? FromGumbo(*element) : Attributes{};
}

std::string Get(const Attributes& attributes, const std::string& name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string() : it->second;
}

std::optional<appIconCandidate> FromLink(const Attributes& attributes) {
  std::string href = Get(attributes, "href");
  // A link with a blank href gives no candidate.
  if (TrimSpace(href).empty()) return std::nullopt;
  bool icon = false;
  bool touchIcon = false;
  std::string rel = ToLowerAscii(Get(attributes, "rel"));
  for (std::string_view token : SplitFields(rel)) {
    // "shortcut" counts as an icon, so "shortcut icon" qualifies. A rel holding both kinds ranks
    // as a plain icon, 2.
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
  // The tile image carries no size, so its dimension is 0 and its rank is 1.
  return appIconCandidate{content, 0, 1};
}

}  // namespace

std::vector<appIconCandidate> extractIconCandidates(std::string_view html) {
  std::vector<appIconCandidate> candidates;
  // Only the first 1 MiB of the page is scanned.
  html = html.substr(0, kMaxScannedPageBytes);
  int examined = 0;
  ForEachStartTag(html, [&](std::string_view name, std::string_view tagText) {
    // Other tags are passed over and do not count toward the 256.
    if (name != "link" && name != "meta") return true;
    if (tagText.size() > kMaxIconTagBytes) return true;
    GumboTag tag = name == "link" ? GUMBO_TAG_LINK : GUMBO_TAG_META;
    Attributes attributes = TagAttributes(tagText, tag);
    auto candidate = tag == GUMBO_TAG_LINK ? FromLink(attributes) : FromMeta(attributes);
    if (candidate) candidates.push_back(std::move(*candidate));
    // Counts only link and meta tags that were parsed, and returns false once either limit is
    // reached.
    return ++examined < kMaxIconTags && candidates.size() < kMaxIconCandidates;
  });
  // Lower rank comes first; within a rank, larger width comes first. The sort is stable, so equal
  // candidates keep their page order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const appIconCandidate& a, const appIconCandidate& b) {
                     if (a.rank != b.rank) return a.rank < b.rank;
                     return a.dimension > b.dimension;
                   });
  return candidates;
}

}  // namespace brevault
