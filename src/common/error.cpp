#include "common/error.h"

#include <cctype>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace brevault {

const Error ErrNotExist = Error::Sentinel("no such file or directory");
const Error ErrRefused = Error::Sentinel("refused before anything was changed");

Error::Error(std::string message) : node_(std::make_shared<Node>(Node{std::move(message), {}})) {}

Error Error::Wrap(std::string context, const Error& cause) {
  auto node = std::make_shared<Node>();
  const std::string& said = cause.message();
  // A step that the cause already names is not told twice.
  bool named =
      said == context || (said.starts_with(context) && said.compare(context.size(), 2, ": ") == 0);
  if (named) {
    node->text = said;
  } else {
    node->text = std::move(context);
    node->text += ": ";
    node->text += said;
  }
  node->causes.push_back(cause.node_);
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

Error Error::WithDetail(const Error& cause, std::string_view detail) {
  auto node = std::make_shared<Node>();
  node->text = cause.message();
  node->text += ": ";
  node->text += detail;
  node->causes.push_back(cause.node_);
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

Error Error::Join(const std::vector<Error>& errors) {
  auto node = std::make_shared<Node>();
  for (const Error& error : errors) {
    if (!node->text.empty()) node->text += '\n';
    node->text += error.message();
    node->causes.push_back(error.node_);
  }
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

Error Error::Refusal(const Error& cause) {
  auto node = std::make_shared<Node>();
  node->text = cause.message();
  node->causes = {cause.node_, ErrRefused.node_};
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

bool Error::Contains(const Node* node, const Node* target) {
  if (node == target) return true;
  for (const auto& cause : node->causes) {
    if (Contains(cause.get(), target)) return true;
  }
  return false;
}

bool Error::Is(const Error& target) const { return Contains(node_.get(), target.node_.get()); }

static std::string ErrnoText(int errno_value) {
  // The C library's own text (strerror), reached the same way on every system.
  std::string text = std::generic_category().message(errno_value);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Messages name what callers sent, and that may be megabytes: only its start is shown. A value
// is quoted up to the length of the longest names; a path whole up to the longest the system
// takes, so that only a path no system call could use is cut.
constexpr size_t kMaxQuotedBytes = 200;
constexpr size_t kMaxPathBytes = 4096;

// The longest start of `text` of at most `limit` bytes that ends on a UTF-8 character boundary.
static std::string_view LeadingCharacters(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// What follows a shortened text: "… (N bytes)", its whole length.
static std::string CutMark(std::string_view shown, std::string_view text) {
  return shown.size() < text.size() ? fmt::format("\u2026 ({} bytes)", text.size()) : "";
}

Error SystemError(std::string_view op, std::string_view path, int errno_value) {
  std::string_view shownPath = LeadingCharacters(path, kMaxPathBytes);
  std::string context = path.empty()
                            ? std::string(op)
                            : fmt::format("{} {}{}", op, shownPath, CutMark(shownPath, path));
  if (errno_value == ENOENT) return Error::Wrap(std::move(context), ErrNotExist);
  return Error(fmt::format("{}: {}", context, ErrnoText(errno_value)));
}

Error SystemError(std::string_view op, int errno_value) { return SystemError(op, "", errno_value); }

std::string Quote(std::string_view text) {
  std::string_view shown = LeadingCharacters(text, kMaxQuotedBytes);
  std::string out = "\"";
  for (unsigned char c : shown) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  out += CutMark(shown, text);
  return out;
}

}  // namespace brevault
