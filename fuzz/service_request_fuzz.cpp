// SPDX-License-Identifier: GPL-3.0-or-later
// What a client of the system service sends beyond the bus library's own
// decoding: a port naming a system profile, and a profile's text to check,
// dry-run or apply. A port is taken only in the form of a USB path and then
// names a file in the profiles' folder and nowhere else; a text is refused
// with the profile's name and line, or dry-runs without opening anything,
// and is applied to the one controller with every frame it dry-ran.
#include "cli/profile.h"
#include "core/bus_names.h"
#include "flows/fake_access.h"
#include "fuzz_input.h"
#include "service/device_jobs.h"
#include "service/system_profiles.h"

namespace {

using namespace padlume;
using namespace padlume::fuzz;

// A USB path by its own reading: at most 32 bytes of numbers of one to
// three digits without a leading zero, the bus, "-", then ports joined by ".".
bool looksLikeUsbPath(std::string_view text) {
  if (text.size() > 32) return false;
  size_t numbers = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start || i - start > 3 || text[start] == '0') return false;
    ++numbers;
    if (i == text.size()) return numbers >= 2;
    if (text[i] != (numbers == 1 ? '-' : '.')) return false;
    ++i;
  }
}

void checkPort(const std::string& port) {
  service::SystemProfiles profiles("/nonexistent/padlume");
  auto path = profiles.pathOf(port);
  if (port.empty()) {
    check(path && *path == "/nonexistent/padlume/profile", "the common profile's path");
    return;
  }
  if (!path) {
    check(path.error().name == bus::kErrorInvalidArgument, "refused as {}", path.error().name);
    return;
  }
  check(looksLikeUsbPath(port), "port {} taken", show(port));
  check(*path == "/nonexistent/padlume/" + port + ".profile", "port {} names {}", show(port),
        show(*path));
}

void checkText(std::string_view text, bool send) {
  testing_support::FakeAccess fake;
  auto& controller = fake.add("1-2", "/dev/bus/usb/001/005");
  StringWriter log;
  auto checked = service::checkProfileText(text);
  auto dry = checked ? service::runProfile(fake.access(), "1-2", *checked, true, log)
                     : std::unexpected(checked.error());
  check(fake.totalOpens() == 0, "a dry run opened the controller");
  check(checked.has_value() == dry.has_value(), "the check and the dry run disagree");
  if (!dry) {
    check(dry.error().name == bus::kErrorInvalidProfile, "refused as {}", dry.error().name);
    check(dry.error().message.starts_with("profile"), "error without the profile's name: {}",
          show(dry.error().message));
    return;
  }
  check(!dry->lines.empty() && dry->lines.size() <= kMaxProfileCommands, "{} lines",
        dry->lines.size());
  check(!dry->frames.empty(), "an accepted profile with no frame");
  if (!send) return;
  // Every request answered: the frames sent are the frames dry-run.
  controller.answers.assign(dry->frames.size(), testing_support::ok());
  auto sent = service::runProfile(fake.access(), "1-2", *checked, false, log);
  check(sent.has_value(), "an accepted profile failed on a healthy controller: {}",
        sent ? "" : show(sent.error().message));
  check(controller.opens == 1 && controller.closes == 1, "{} opens, {} closes", controller.opens,
        controller.closes);
  check(controller.sent.size() == dry->frames.size(), "{} requests sent for {} frames",
        controller.sent.size(), dry->frames.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.byte();
  checkPort(in.text(48));
  checkText(in.rest(), (mode & 1) != 0);
  return 0;
}
