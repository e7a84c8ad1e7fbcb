// SPDX-License-Identifier: GPL-3.0-or-later
// The whole command line through runWithAccess, with scripted controllers
// whose strings, failures and replies come from the input: every run must
// end, close what it opened, and write nothing to either stream that a
// terminal would act on but newlines.
#include <cerrno>
#include <cstdlib>
#include <optional>

#include <algorithm>
#include "app.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "core/operation_text.h"
#include "flows/fake_access.h"
#include "usb/fake_kernel.h"

#include "fuzz_input.h"

namespace padlume::fuzz {
namespace {

using testing_support::Answer;
using testing_support::FakeAccess;
using testing_support::FakeController;

void setEnvironment(Input& in) {
  for (const char* name : {"NO_COLOR", "TERM", "COLORTERM"}) {
    if (in.flag()) {
      std::string value = in.text(12);
      value.resize(std::min(value.find('\0'), value.size()));
      ::setenv(name, value.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

// Whether --json stands on the line as an option: "--" ends the options,
// and the word after an option that takes a value (written without "=") is
// that value, whatever it looks like.
bool asksForJson(const std::vector<std::string>& args) {
  bool valueNext = false;
  for (const std::string& a : args) {
    if (valueNext) {
      valueNext = false;
      continue;
    }
    if (a == "--") return false;
    if (a == "--json" || a.starts_with("--json=")) return true;
    const OptionEntry* option = findOption(a);
    valueNext = option != nullptr && option->takesValue();
  }
  return false;
}

Answer answerFrom(Input& in) {
  const uint8_t kind = in.byte();
  if (kind % 8 == 0) return testing_support::fails(in.text(40));
  // Mostly successful replies, so the parsers past the status are reached.
  const uint8_t status = kind % 8 == 1 ? in.byte() : 0x02;
  return Answer{testing_support::replyWith(status, in.bytes(in.range(0, 50))), std::nullopt};
}

void script(Input& in, FakeAccess& fake) {
  if (in.byte() % 16 == 0) fake.listError = Error::New(in.text(60));
  const size_t count = in.range(0, 3);
  for (size_t i = 0; i < count; ++i) {
    std::string physical = in.flag() ? fmt::format("1-{}", i + 1) : in.text(16);
    std::string node = in.flag() ? fmt::format("/dev/bus/usb/001/{:03d}", i + 2) : in.text(24);
    FakeController& c =
        fake.add(physical, node, in.flag() ? "Razer Wolverine V2 Chroma" : in.text(40));
    if (in.byte() % 8 == 0) c.openError = Error::New(in.text(40));
    const size_t answers = in.range(0, 6);
    for (size_t k = 0; k < answers; ++k) c.answers.push_back(answerFrom(in));
  }
}

// A stream that takes a budget of bytes and then fails, with an error or
// with a short count; without a budget it takes everything.
class BudgetWriter final : public Writer {
 public:
  BudgetWriter(std::optional<size_t> budget, bool shortWrite)
      : budget_(budget), short_(shortWrite) {}
  WriteResult Write(std::string_view bytes) override {
    if (!budget_ || *budget_ >= bytes.size()) {
      data_ += bytes;
      if (budget_) *budget_ -= bytes.size();
      return {bytes.size(), std::nullopt};
    }
    const size_t n = *budget_;
    data_ += bytes.substr(0, n);
    budget_ = 0;
    failed_ = true;
    if (short_) return {n, std::nullopt};
    return {n, Error::Errno(EPIPE)};
  }
  const std::string& str() const { return data_; }
  bool failed() const { return failed_; }
  // What was written, less a code point that the failing write cut short.
  std::string_view whole() const {
    std::string_view text = data_;
    if (!failed_) return text;
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      const auto b = static_cast<unsigned char>(text[text.size() - back]);
      if ((b & 0xC0) == 0x80) continue;
      const size_t width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (width > back) text.remove_suffix(back);
      break;
    }
    return text;
  }

 private:
  std::optional<size_t> budget_;
  bool short_;
  bool failed_ = false;
  std::string data_;
};

std::optional<size_t> budgetFrom(Input& in, bool limited) {
  if (!limited) return std::nullopt;
  return in.range(0, 600);
}

std::vector<std::string> words(std::string_view rest) {
  std::vector<std::string> out;
  while (!rest.empty() && out.size() < 16) {
    size_t end = std::min(rest.find('\0'), rest.size());
    out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return out;
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume;
  using namespace padlume::fuzz;
  Input in(data, size);
  setEnvironment(in);
  testing_support::FakeAccess fake;
  script(in, fake);
  // Now and then a stream fails part-way, as a closed pipe or a full disk.
  const uint8_t streams = in.byte();
  const bool shortWrites = in.flag();
  BudgetWriter out(budgetFrom(in, (streams & 0x0F) == 1), shortWrites);
  BudgetWriter err(budgetFrom(in, (streams & 0xF0) == 0x10), shortWrites);
  const std::vector<std::string> args = words(in.rest());
  // apply reads its profile through a fake kernel that holds one file, "p",
  // whose lines are the command line's words; standard input and every
  // other path it refuses, as a kernel without them would.
  usb::fake::FakeKernel files;
  std::string profile;
  for (const std::string& word : args) profile += word + "\n";
  files.addNode("p", usb::fake::regularFile(profile));
  fake.files = &files;

  // An operation the grammar read, written in the core's text form, reads
  // back to the same operation.
  if (auto parsed = parseArgs(args);
      parsed && !parsed->help && commandEntry(parsed->name).operation) {
    const std::vector<std::string> written = operationWords(parsed->operation);
    auto again = parseArgs(written);
    check(again && again->operation == parsed->operation, "{} written as {} reads back otherwise",
          show(in.rest()), show(operationText(parsed->operation)));
  }

  Status result = runWithAccess(args, out, err, fake.access());
  check(files.openDescriptors() == 0, "the profile's descriptors were left open");
  check(files.violations().empty(), "the profile read misused the kernel: {}",
        files.violations().empty() ? "" : files.violations().front());

  check(firstRawControl(out.whole()) < 0, "standard output holds a raw control: {}",
        show(out.str()));
  check(firstRawControl(err.whole()) < 0, "standard error holds a raw control: {}",
        show(err.str()));
  // Output that could not be written must not pass for success.
  check(!out.failed() || !result, "a run whose standard output failed succeeded");
  if (!result) {
    const int status = exitCode(result.error());
    check(status == 1 || status == 2, "exit status {}", status);
    // Only a help text that could not be written comes back as a plain error.
    check(result.error().Code() != 0 || out.failed(), "failure without an exit status: {}",
          result.error().Message());
    // With --json standing as an option (before "--", and not the value of
    // an option that takes one) a command-line error is still one document;
    // otherwise it writes nothing to standard output.
    const bool json = asksForJson(args);
    if (status == 2 && !json) {
      check(out.str().empty(), "a command-line error wrote to standard output");
    }
    if (status == 2 && json && !out.failed()) {
      check(out.str().starts_with('{') && out.str().ends_with("}\n"),
            "a command-line error with --json wrote no document: {}", show(out.str()));
    }
    check(!err.str().empty() || err.failed() || out.failed(), "a failure reported nothing");
  }
  for (const auto& [path, c] : fake.controllers) {
    const int opened = c.openError ? 0 : c.opens;
    check(opened == c.closes, "controller {} opened {} times, closed {}", show(path), opened,
          c.closes);
  }
  return 0;
}
