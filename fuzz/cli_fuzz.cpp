// The whole command line through runWithAccess, with scripted controllers
// whose strings, failures and replies come from the input: every run must
// end, close what it opened, and write nothing to either stream that a
// terminal would act on but newlines.
#include <cstdlib>

#include "fake_access.h"
#include "fuzz_input.h"
#include "padlume/app.h"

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
    FakeController& c = fake.add(physical, node, in.flag() ? "Razer Wolverine V2 Chroma" : in.text(40));
    if (in.byte() % 8 == 0) c.openError = Error::New(in.text(40));
    const size_t answers = in.range(0, 6);
    for (size_t k = 0; k < answers; ++k) c.answers.push_back(answerFrom(in));
  }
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
  const std::vector<std::string> args = words(in.rest());

  StringWriter out;
  StringWriter err;
  Status result = runWithAccess(args, out, err, fake.access());

  check(firstRawControl(out.str()) < 0, "standard output holds a raw control: {}", show(out.str()));
  check(firstRawControl(err.str()) < 0, "standard error holds a raw control: {}", show(err.str()));
  if (!result) {
    const int status = exitCode(result.error());
    check(status == 1 || status == 2, "exit status {}", status);
    check(result.error().Code() != 0, "failure without an exit status: {}", result.error().Message());
    if (status == 2) check(out.str().empty(), "a command-line error wrote to standard output");
    check(!err.str().empty(), "a failure reported nothing");
  }
  for (const auto& [path, c] : fake.controllers) {
    const int opened = c.openError ? 0 : c.opens;
    check(opened == c.closes, "controller {} opened {} times, closed {}", show(path), opened, c.closes);
  }
  return 0;
}
