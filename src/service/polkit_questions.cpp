// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/polkit_questions.h"

#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/bus_names.h"

namespace padlume::service {

namespace {

// Builds the polkit questions that a call must have answered, each an action with the USB path as
// a detail. A profile may need several, while an inspection or a profile-management call needs
// one.
Question ask(const char* action, std::string_view usbPath) {
  return Question{action, {{"usb_path", std::string(usbPath)}}};
}

}  // namespace

std::vector<Question> applyQuestions(const Profile& profile, std::string_view usbPath) {
  std::vector<Question> questions;
  bool lighting = false;
  std::set<std::pair<uint8_t, uint8_t>> asked;
  for (const ProfileLine& line : profile.lines) {
    const Operation& op = line.operation;
    if (op.kind != OperationKind::Raw) {
      lighting = true;
      continue;
    }
    // Class and ID alone decide, whatever else the commands differ in. A lighting line, 03 0a
    // twice and 04 01 give three questions: lighting, 03 0a, 04 01.
    if (!asked.emplace(op.raw.CommandClass, op.raw.CommandID).second) continue;
    Question raw = ask(bus::kActionSendRawCommand, usbPath);
    raw.details.emplace_back("command",
                             fmt::format("{:02x} {:02x}", op.raw.CommandClass, op.raw.CommandID));
    questions.push_back(std::move(raw));
  }
  // One question covers all lighting lines and comes first, wherever they stand in the profile.
  if (lighting) questions.insert(questions.begin(), ask(bus::kActionChangeLighting, usbPath));
  return questions;
}

Question inspectQuestion(std::string_view usbPath) {
  return ask(bus::kActionChangeLighting, usbPath);
}

Question profilesQuestion(std::string_view port) { return ask(bus::kActionManageProfiles, port); }

}  // namespace padlume::service
