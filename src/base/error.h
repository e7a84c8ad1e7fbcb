// SPDX-License-Identifier: GPL-3.0-or-later
// Error values: a message, an optional wrapped cause, an optional errno,
// joined members and an optional exit status. Nothing here throws.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace padlume {

class Error {
 public:
  // A plain error with a fixed text.
  static Error New(std::string message);
  // A plain error with a formatted text.
  template <typename... Args>
  static Error Format(fmt::format_string<Args...> format, Args&&... args) {
    return New(fmt::format(format, std::forward<Args>(args)...));
  }
  // A bare system error: its text is the lower-case description of errnum.
  static Error Errno(int errnum);
  // An error whose text is `message` and whose cause stays reachable.
  static Error WithCause(std::string message, Error cause);
  // Members joined one per line; each stays reachable.
  static Error Join(std::vector<Error> members);
  // The error together with the process exit status it demands.
  static Error CLI(Error err, int code);
  // The same error, marked as the failure of the program's output itself:
  // a run reports it once, however many steps it stopped.
  static Error OfOutput(const Error& err);

  const std::string& Message() const;
  // The wrapped cause, or nullptr.
  const Error* Cause() const;
  const std::vector<Error>& Members() const;
  // The errno of a bare system error, 0 otherwise.
  int Errnum() const;
  // The exit status of a CLI error, 0 otherwise.
  int Code() const;
  // Whether OfOutput marked this error (not its causes or members).
  bool IsOutput() const;

  // Searches the chain (causes and joined members) for a system error.
  bool Is(int errnum) const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// "<context>: <cause>", with the cause reachable.
template <typename... Args>
Error Wrap(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  std::string text = fmt::format(format, std::forward<Args>(args)...);
  text += ": ";
  text += cause.Message();
  return Error::WithCause(std::move(text), std::move(cause));
}

// `prefix` and the error's text, with the error as the cause. A joined
// error's first member takes the prefix instead, so that the members after
// it (a hint, say) stay lines of their own in a report.
Error PrefixFirstLine(std::string_view prefix, const Error& err);

// Joins an optional failure onto another: absent and absent stay absent.
std::optional<Error> JoinOptional(std::optional<Error> left, std::optional<Error> right);

// The exit status of the first CLI error in the chain; 1 when there is none.
int exitCode(const Error& err);

// The lower-case description of a system error number ("connection timed out").
std::string errnoText(int errnum);

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace padlume

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value. Give it a statement or an initializer of its
// own: leaving from the middle of a braced initializer or an argument list
// skips the destructors of what was already built there.
#define TRY(...)                                                              \
  ({                                                                          \
    auto&& try_result_ = (__VA_ARGS__);                                       \
    if (!try_result_) return ::padlume::Fail(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })
