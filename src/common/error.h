// Errors as values: a message, an optional wrapped cause, and identity for fixed error values.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevault {

// An error is immutable and cheap to copy. Its text is the whole chain ("failed to x: cause").
// Fixed, recognisable error values are created once with `Error::Sentinel` and found again in a
// chain with `Is`.
class Error {
 public:
  // A leaf error with the given text.
  explicit Error(std::string message);

  // A fixed error value; `Is` recognises it (and only it) anywhere in a chain.
  static Error Sentinel(std::string message) { return Error(std::move(message)); }

  // "context: cause" keeping the cause recognisable.
  static Error Wrap(std::string context, const Error& cause);

  // "cause: detail" keeping the cause recognisable: the "%w: ..." form of a message that starts
  // with a fixed error.
  static Error WithDetail(const Error& cause, std::string_view detail);

  // Several errors of one clean-up, printed one per line; each stays recognisable.
  static Error Join(const std::vector<Error>& errors);

  // The same text, marked as a refusal that came before anything was changed (`ErrRefused`
  // recognises it), so a caller can tell an untouched target from a half-done step.
  static Error Refusal(const Error& cause);

  const std::string& message() const { return node_->text; }

  // True when `target` (compared by identity) is this error or any wrapped or joined cause.
  bool Is(const Error& target) const;

 private:
  struct Node {
    std::string text;
    std::vector<std::shared_ptr<const Node>> causes;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  static bool Contains(const Node* node, const Node* target);

  std::shared_ptr<const Node> node_;
};

// A value or the error that kept it from being made. Must be used: ignoring one fails the build
// (an explicit `(void)` says the error really does not matter).
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  Result(const Base& base) : Base(base) {}
  Result(Base&& base) : Base(std::move(base)) {}
};
using Status = Result<void>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(const Error& error) { return std::unexpected<Error>(error); }
// "context: cause", the ": %w" form of every wrapped message.
inline std::unexpected<Error> Fail(std::string context, const Error& cause) {
  return std::unexpected<Error>(Error::Wrap(std::move(context), cause));
}

// Fail with the error marked as a refusal before anything was changed (Error::Refusal).
inline std::unexpected<Error> Refuse(const Error& error) {
  return std::unexpected<Error>(Error::Refusal(error));
}
inline std::unexpected<Error> Refuse(std::string message) {
  return Refuse(Error(std::move(message)));
}

inline Status Ok() { return {}; }

// Errors of system calls. The text has the form "op path: reason" with the reason in lower case
// ("open /x: no such file or directory"); ENOENT wraps `ErrNotExist` so callers can recognise it.
// A path longer than any the system takes (4096 bytes) shows only its start, like Quote.
extern const Error ErrNotExist;
Error SystemError(std::string_view op, std::string_view path, int errno_value);
Error SystemError(std::string_view op, int errno_value);
inline bool IsNotExist(const Error& error) { return error.Is(ErrNotExist); }

// Marks refusals made before any change (Error::Refusal).
extern const Error ErrRefused;
inline bool IsRefusal(const Error& error) { return error.Is(ErrRefused); }

// A value in double quotes with Go-style escapes (the "%q" of messages). A text longer than 200
// bytes shows only its start, cut between characters, followed by "… (N bytes)".
std::string Quote(std::string_view text);

}  // namespace brevault
