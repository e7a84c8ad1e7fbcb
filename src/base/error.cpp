// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace padlume {

// Builds errors as trees of shared nodes that do not change once made. Each factory fills a new
// node and hands it to an Error, which holds it as const, so copying an Error shares the node. A
// node leads on to its cause and its members, and the searches for an errno or an exit status go
// depth-first, the cause before the members.
struct Error::Node {
  std::string message;
  std::optional<Error> cause;
  std::vector<Error> members;
  // 0 stands for no system error, as a code of 0 stands for no exit status.
  int errnum = 0;
  int code = 0;
  bool output = false;
};

Error Error::New(std::string message) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  return Error(std::move(node));
}

Error Error::Errno(int errnum) {
  auto node = std::make_shared<Node>();
  node->message = errnoText(errnum);
  node->errnum = errnum;
  return Error(std::move(node));
}

Error Error::WithCause(std::string message, Error cause) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  node->cause = std::move(cause);
  return Error(std::move(node));
}

Error Error::Join(std::vector<Error> members) {
  auto node = std::make_shared<Node>();
  for (size_t i = 0; i < members.size(); ++i) {
    if (i > 0) node->message += '\n';
    node->message += members[i].Message();
  }
  // Moved last, since the loop above still reads the members' texts.
  node->members = std::move(members);
  return Error(std::move(node));
}

Error Error::CLI(Error err, int code) {
  auto node = std::make_shared<Node>();
  node->message = err.Message();
  node->cause = std::move(err);
  node->code = code;
  return Error(std::move(node));
}

// Marks a copy, because the node may be shared with other Errors; err itself stays unmarked. Cause
// and members are carried over.
Error Error::OfOutput(const Error& err) {
  auto node = std::make_shared<Node>(*err.node_);
  node->output = true;
  return Error(std::move(node));
}

const std::string& Error::Message() const { return node_->message; }

// The pointer leads into the node, so it is valid only while some Error holds that node.
const Error* Error::Cause() const { return node_->cause ? &*node_->cause : nullptr; }

const std::vector<Error>& Error::Members() const { return node_->members; }

int Error::Errnum() const { return node_->errnum; }

int Error::Code() const { return node_->code; }

bool Error::IsOutput() const { return node_->output; }

// Pass a real error number: nodes without one hold 0 and would match it.
bool Error::Is(int errnum) const {
  if (node_->errnum == errnum) return true;
  if (node_->cause && node_->cause->Is(errnum)) return true;
  for (const Error& member : node_->members) {
    if (member.Is(errnum)) return true;
  }
  return false;
}

// The prefix goes down through nested joins to the first plain error: "a: " on "x" joined with "y"
// gives the lines "a: x" and "y".
Error PrefixFirstLine(std::string_view prefix, const Error& err) {
  if (err.Members().empty()) return Error::WithCause(std::string(prefix) + err.Message(), err);
  std::vector<Error> members = err.Members();
  members[0] = PrefixFirstLine(prefix, members[0]);
  return Error::Join(std::move(members));
}

std::optional<Error> JoinOptional(std::optional<Error> left, std::optional<Error> right) {
  if (!left) return right;
  if (!right) return left;
  return Error::Join({std::move(*left), std::move(*right)});
}

namespace {

// The code of the first CLI error met depth-first, 0 when there is none.
int findCode(const Error& err) {
  // The outermost status wins: status 2 wrapped around status 1 gives 2.
  if (err.Code() != 0) return err.Code();
  if (const Error* cause = err.Cause()) {
    if (int code = findCode(*cause); code != 0) return code;
  }
  for (const Error& member : err.Members()) {
    if (int code = findCode(member); code != 0) return code;
  }
  return 0;
}

}  // namespace

// Never gives 0, so a failure cannot end as a success.
int exitCode(const Error& err) {
  int code = findCode(err);
  return code != 0 ? code : 1;
}

std::string errnoText(int errnum) {
  // strerrordesc_np does not depend on the locale, so no locale is loaded.
  const char* desc = strerrordesc_np(errnum);
  // The library gives null for a number it does not know, which is then shown as the number
  // itself.
  if (desc == nullptr) return fmt::format("errno {}", errnum);
  std::string text = desc;
  // "Connection timed out" reads "connection timed out"; an acronym such as
  // "RFS specific error" keeps its capitals.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      (text.size() < 2 || !std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace padlume
