// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/reply_values.h"

#include <string>

#include "service/bus_text.h"

namespace padlume::service {

namespace {

// Writes typed values into an sd-bus message, whose containers must be opened, filled and closed
// in strict order. Each function carries sd-bus's result in r, and once that is negative the
// remaining appends and closes are skipped, so the first failure is what the caller gets. Lines go
// through appendChanges to appendChangeValues, which chooses the dictionary's keys by the kind of
// operation. The message stays the caller's, and after a failure it may be left with containers
// open.
int appendByte(sd_bus_message* reply, const char* key, uint8_t value) {
  return sd_bus_message_append(reply, "{sv}", key, "y", value);
}

// A change without a target adds no keys and still counts as success, as 0 is not negative.
int appendTarget(sd_bus_message* reply, const std::optional<LightingTarget>& target) {
  if (!target) return 0;
  int r = appendByte(reply, "Led", target->led);
  if (r >= 0) r = appendByte(reply, "Varstore", target->varstore);
  return r;
}

// The number of colours varies, so the entry is built by hand: dictionary entry, key, variant,
// then the array of strings.
int appendColours(sd_bus_message* reply, const std::vector<protocol::RGB>& colours) {
  int r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "Colours");
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "as");
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "s");
  for (protocol::RGB colour : colours) {
    if (r >= 0) r = sd_bus_message_append(reply, "s", colour.String().c_str());
  }
  // Closes the array, the variant and the entry, innermost first.
  for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(reply);
  return r;
}

int appendArgs(sd_bus_message* reply, const std::vector<uint8_t>& args) {
  int r = sd_bus_message_open_container(reply, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(reply, "s", "Args");
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "ay");
  if (r >= 0) r = sd_bus_message_append_array(reply, 'y', args.data(), args.size());
  // Two closes here, not three: sd_bus_message_append_array writes the whole byte array itself,
  // leaving just the variant and the entry open.
  for (int i = 0; i < 2 && r >= 0; ++i) r = sd_bus_message_close_container(reply);
  return r;
}

int appendChangeValues(sd_bus_message* reply, const ChangeFacts& facts) {
  switch (facts.kind) {
    case OperationKind::Lighting: {
      const std::string mode(lightingMode(facts.mode).word);
      int r = sd_bus_message_append(reply, "{sv}", "Mode", "s", mode.c_str());
      if (r >= 0) r = appendColours(reply, facts.colours);
      if (r >= 0) r = appendTarget(reply, facts.target);
      return r;
    }
    case OperationKind::Brightness: {
      int r = appendByte(reply, "Brightness", facts.level);
      if (r >= 0) r = appendTarget(reply, facts.target);
      return r;
    }
    case OperationKind::Raw: {
      int r = appendByte(reply, "Class", facts.request.CommandClass);
      if (r >= 0) r = appendByte(reply, "Command", facts.request.CommandID);
      if (r >= 0) r = appendArgs(reply, facts.request.Args);
      return r;
    }
  }
  // Reached only by a kind outside the three cases; the dictionary then stays empty.
  return 0;
}

}  // namespace

int appendChanges(sd_bus_message* reply, const ChangeFacts& facts) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r >= 0) r = appendChangeValues(reply, facts);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int appendLines(sd_bus_message* reply, const std::vector<LineResult>& lines) {
  // An array's element type is written with the struct's parentheses, but opening the struct
  // itself takes its contents without them, hence the two spellings.
  int r = sd_bus_message_open_container(reply, 'a', kLineSignature);
  for (const LineResult& line : lines) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "isa{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "is", line.number, line.text.c_str());
    if (r >= 0 && line.changes) r = appendChanges(reply, *line.changes);
    // The count 0 writes an empty dictionary: a line without changes must still fill the struct's
    // third field, or the struct could not be closed.
    if (r >= 0 && !line.changes) r = sd_bus_message_append(reply, "a{sv}", 0);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int appendFrames(sd_bus_message* reply, const std::vector<FrameResult>& frames) {
  int r = sd_bus_message_open_container(reply, 'a', "(isay)");
  for (const FrameResult& frame : frames) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "isay");
    if (r >= 0) r = sd_bus_message_append(reply, "is", frame.line, frame.label.c_str());
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', frame.bytes.data(), frame.bytes.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

int appendInspection(sd_bus_message* reply, const InspectionFacts& facts) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  // What the controller tells, as padlume shows it: a serial that is not
  // UTF-8 must not cost the rest of the reply.
  auto text = [&](const char* key, const std::optional<std::string>& value) {
    // r is captured by reference, so after one failed text the later ones do nothing; an absent
    // value leaves its key out.
    if (r >= 0 && value) {
      r = sd_bus_message_append(reply, "{sv}", key, "s", outsideText(*value).c_str());
    }
  };
  text("Firmware", facts.firmware);
  text("Serial", facts.serial);
  text("Name", facts.name);
  if (r >= 0 && facts.profile) {
    r = sd_bus_message_append(reply, "{sv}", "Profile", "y", *facts.profile);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

}  // namespace padlume::service
