// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped udev rule, evaluated against the devices udev would show it:
// it must tag the controller's USB device for uaccess and nothing else.
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// One key of a rule line: KEY{attribute} OP "value".
struct Token {
  std::string key;
  // The text between the braces, empty for a key written without them.
  std::string attr;
  std::string op;
  std::string value;
};

using Rule = std::vector<Token>;

// A device as udev sees it during an event: its own properties and
// attributes, and its parent for the *S keys that search up the tree.
struct Device {
  std::string kernel{};
  std::string subsystem{};
  std::string devtype{};
  std::map<std::string, std::string> attrs{};
  // Not owned: the parent has to outlive this device. Null ends the upward walk in evaluate().
  const Device* parent = nullptr;
  std::string driver{};
};

// What the rules did to one device. The tags are also input: a later rule that matches on TAG sees
// those set by earlier ones.
struct Outcome {
  std::set<std::string> tags;
  std::vector<std::string> otherAssignments;  // MODE, GROUP, RUN, ... anything but TAG
};

// Keys that may stand before == or !=. parseLine() refuses the others there, so a line such as
// RUN=="x" is an error and not a condition that quietly fails.
const std::set<std::string> kMatchKeys = {"ACTION",  "SUBSYSTEM", "KERNEL", "DEVPATH",
                                          "DRIVER",  "ENV",       "ATTR",   "SUBSYSTEMS",
                                          "KERNELS", "DRIVERS",   "ATTRS",  "TAG"};
// These are left out of the check on the device itself and tested together in the walk up the
// parents. Each is also in kMatchKeys.
const std::set<std::string> kParentKeys = {"SUBSYSTEMS", "KERNELS", "DRIVERS", "ATTRS"};
// A key outside this set makes parseLine() fail, so a misspelt key shows up as a test failure and
// is not skipped.
const std::set<std::string> kKnownKeys = {
    "ACTION",  "SUBSYSTEM", "KERNEL", "DEVPATH", "DRIVER",  "ENV",     "ATTR",    "SUBSYSTEMS",
    "KERNELS", "DRIVERS",   "ATTRS",  "TAG",     "MODE",    "GROUP",   "OWNER",   "RUN",
    "SYMLINK", "NAME",      "GOTO",   "LABEL",   "IMPORT",  "PROGRAM", "OPTIONS", "TEST",
    "RESULT",  "SYSCTL",    "TAGS",   "CONST",   "SECLABEL"};

// Divides the tokens of a rule into conditions and assignments: whatever is not == or != is
// carried out once the conditions hold.
bool isMatchOp(const std::string& op) { return op == "==" || op == "!="; }

// Parses one logical line; returns an error text instead of a rule when the
// line is not in the form this test understands.
std::optional<std::string> parseLine(const std::string& line, Rule& rule) {
  size_t i = 0;
  // Commas and white space are treated alike, in runs of any length, so a trailing comma is
  // accepted. The cast keeps isspace() defined for bytes that are negative as char.
  auto skipSeparators = [&] {
    while (i < line.size() && (line[i] == ',' || std::isspace(static_cast<unsigned char>(line[i]))))
      ++i;
  };
  skipSeparators();
  while (i < line.size()) {
    Token t;
    // The key ends at the first character that is neither an upper-case letter nor an underscore.
    // A line starting in lower case thus yields an empty key, which is refused below.
    while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_'))
      t.key += line[i++];
    if (t.key.empty() || !kKnownKeys.contains(t.key)) return "unknown key at: " + line.substr(i);
    if (i < line.size() && line[i] == '{') {
      size_t close = line.find('}', i);
      if (close == std::string::npos) return "unclosed {";
      // For ATTRS{idVendor} at the start of a line, i is 5 and close is 14, so 8 characters are
      // taken from index 6: idVendor.
      t.attr = line.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    // "==" has to be tried before "=". Otherwise the first character of "==" would be taken as an
    // assignment and the second would fail the quote check. If the line ends right after the key,
    // nothing compares equal and the operator stays empty.
    for (const char* op : {"==", "!=", "+=", "-=", ":=", "="}) {
      if (line.compare(i, std::char_traits<char>::length(op), op) == 0) {
        t.op = op;
        break;
      }
    }
    if (t.op.empty()) return "no operator after " + t.key;
    i += t.op.size();
    // The quote must follow the operator directly; SUBSYSTEM==usb is refused here.
    if (i >= line.size() || line[i] != '"') return "value of " + t.key + " is not quoted";
    size_t close = line.find('"', i + 1);
    if (close == std::string::npos) return "unclosed value of " + t.key;
    t.value = line.substr(i + 1, close - i - 1);
    i = close + 1;
    // Only the match operators are restricted. TAG+="uaccess" passes, as does MODE="0660", which
    // evaluate() then records as an assignment.
    if (isMatchOp(t.op) && !kMatchKeys.contains(t.key)) return t.key + " cannot be matched";
    // Tokens are appended as they are read, so after an error the rule still holds those before
    // the bad one. Callers must not evaluate it as a complete rule.
    rule.push_back(t);
    skipSeparators();
  }
  // No value means success: the optional carries the error text.
  return std::nullopt;
}

std::vector<Rule> parseRules(const std::string& path) {
  std::ifstream in(path);
  // This does not stop the function: an unreadable file fails the test here and yields an empty
  // list, which the caller asserts against.
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<Rule> rules;
  std::string logical;
  std::string physical;
  while (std::getline(in, physical)) {
    // A trailing backslash is dropped and the next physical line is joined on directly, so a rule
    // spread over several lines reaches parseLine() as one.
    if (!physical.empty() && physical.back() == '\\') {
      logical += physical.substr(0, physical.size() - 1);
      continue;
    }
    logical += physical;
    // Blank lines and lines whose first visible character is # hold no rule. A # further along, as
    // in a value, does not make a line a comment.
    size_t start = logical.find_first_not_of(" \t");
    if (start != std::string::npos && logical[start] != '#') {
      Rule rule;
      auto error = parseLine(logical, rule);
      // The message operands are evaluated only when the expectation fails, so *error is read only
      // when there is an error.
      EXPECT_FALSE(error) << *error << "\n  in: " << logical;
      if (!error) rules.push_back(rule);
    }
    logical.clear();
  }
  return rules;
}

// udev patterns: shell globs, with "|" separating alternatives.
bool matchesPattern(const std::string& value, const std::string& pattern) {
  // The pattern "15*|0000" is tried as "15*" and then as "0000"; the value 1532 fits the first.
  // fnmatch() compares the whole value, so a plain "15" would not match it.
  std::stringstream alternatives(pattern);
  std::string alternative;
  while (std::getline(alternatives, alternative, '|'))
    if (fnmatch(alternative.c_str(), value.c_str(), 0) == 0) return true;
  // An empty pattern gives getline() nothing to return, so the loop never runs. Such a pattern
  // matches only an empty value.
  return pattern.empty() && value.empty();
}

// A missing value counts as no hit: it fails == whatever the pattern is, and satisfies != for the
// same reason.
bool matchesToken(const Token& t, const std::optional<std::string>& value) {
  bool hit = value && matchesPattern(*value, t.value);
  return t.op == "==" ? hit : !hit;
}

// Looks at the one device it is given and never at its parent. The plural keys share the branches
// of the singular ones because evaluate() does the climbing and passes each device of the chain in
// turn.
std::optional<std::string> ownValue(const Device& d, const std::string& action, const Outcome& out,
                                    const Token& t) {
  if (t.key == "ACTION") return action;
  if (t.key == "SUBSYSTEM" || t.key == "SUBSYSTEMS") return d.subsystem;
  if (t.key == "KERNEL" || t.key == "KERNELS") return d.kernel;
  if (t.key == "DRIVER" || t.key == "DRIVERS") return d.driver;
  if (t.key == "ENV") {
    if (t.attr == "DEVTYPE") return d.devtype;
    if (t.attr == "SUBSYSTEM") return d.subsystem;
    return std::nullopt;
  }
  if (t.key == "ATTR" || t.key == "ATTRS") {
    auto it = d.attrs.find(t.attr);
    // An absent attribute differs from an empty one: ATTR{x}=="" matches only a device that has x
    // with an empty value.
    if (it == d.attrs.end()) return std::nullopt;
    return it->second;
  }
  if (t.key == "TAG") {
    // A device may carry several tags, so the first one that fits the pattern is returned and
    // matchesToken() then finds it matching again. With no fitting tag, == fails and != holds.
    for (const auto& tag : out.tags)
      if (matchesPattern(tag, t.value)) return tag;
    return std::nullopt;
  }
  return std::nullopt;
}

// Runs the rules once, in file order, against a single device. Tags build up across the rules, so
// the order of the rules can change the result.
Outcome evaluate(const std::vector<Rule>& rules, const Device& device, const std::string& action) {
  Outcome out;
  std::string gotoLabel;
  for (const Rule& rule : rules) {
    // After a GOTO, rules are passed over up to and including the one with the wanted label. The
    // scan only moves forward.
    if (!gotoLabel.empty()) {
      bool isLabel = std::any_of(rule.begin(), rule.end(), [&](const Token& t) {
        return t.key == "LABEL" && t.value == gotoLabel;
      });
      if (isLabel) gotoLabel.clear();
      continue;
    }
    // First condition pass: the singular keys, all judged on the device itself. One failure is
    // enough to rule the line out.
    bool matched = true;
    for (const Token& t : rule)
      if (isMatchOp(t.op) && !kParentKeys.contains(t.key) &&
          !matchesToken(t, ownValue(device, action, out, t)))
        matched = false;
    // Every *S key of a rule has to match on one and the same device of the chain.
    bool hasParentKeys = std::any_of(rule.begin(), rule.end(),
                                     [](const Token& t) { return kParentKeys.contains(t.key); });
    // The walk is needed only if the device's own keys matched and the rule has plural keys at
    // all.
    if (matched && hasParentKeys) {
      bool found = false;
      // The walk starts at the device itself, so ATTRS can be met without a parent. Each step
      // tests all plural keys afresh against that one device; a vendor found on one level and a
      // product found on another do not add up.
      for (const Device* d = &device; d != nullptr && !found; d = d->parent)
        found = std::all_of(rule.begin(), rule.end(), [&](const Token& t) {
          return !kParentKeys.contains(t.key) || matchesToken(t, ownValue(*d, action, out, t));
        });
      matched = found;
    }
    if (!matched) continue;
    for (const Token& t : rule) {
      // Conditions were dealt with above, and a label does nothing when it is reached without a
      // jump.
      if (isMatchOp(t.op) || t.key == "LABEL") continue;
      // The jump takes effect from the next rule; the remaining assignments of this one are still
      // carried out.
      if (t.key == "GOTO") {
        gotoLabel = t.value;
      } else if (t.key == "TAG") {
        // Plain assignment replaces the set: with tag a present, TAG="b" leaves only b, while
        // TAG+="b" leaves both.
        if (t.op == "=" || t.op == ":=") out.tags.clear();
        if (t.op == "-=")
          out.tags.erase(t.value);
        else
          out.tags.insert(t.value);
      } else {
        // Kept as text for the failure message: MODE="0666" is recorded as MODE=0666.
        out.otherAssignments.push_back(t.key + t.op + t.value);
      }
    }
  }
  return out;
}

std::vector<Rule> shippedRules() { return parseRules(PADLUME_UDEV_RULE); }

TEST(UdevRule, TagsTheControllerAndOnlyIt) {
  const auto rules = shippedRules();
  ASSERT_FALSE(rules.empty());

  // The devices point at one another by address, so each parent is declared before its children
  // and all stay alive for the whole test.
  const Device pciHost{.kernel = "0000:00:14.0", .subsystem = "pci"};
  const Device rootHub{
      .kernel = "usb1",
      .subsystem = "usb",
      .devtype = "usb_device",
      .attrs = {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"bDeviceClass", "09"}},
      .parent = &pciHost,
      .driver = "usb"};
  const Device hub{.kernel = "1-3",
                   .subsystem = "usb",
                   .devtype = "usb_device",
                   .attrs = {{"idVendor", "05e3"}, {"idProduct", "0610"}, {"bDeviceClass", "09"}},
                   .parent = &rootHub,
                   .driver = "usb"};
  const Device controller{.kernel = "1-2",
                          .subsystem = "usb",
                          .devtype = "usb_device",
                          .attrs = {{"idVendor", "1532"},
                                    {"idProduct", "0a2e"},
                                    {"busnum", "1"},
                                    {"devnum", "4"},
                                    {"bDeviceClass", "ff"}},
                          .parent = &rootHub,
                          .driver = "usb"};
  // Same IDs on another port, with a different kernel name and parent, so a rule tied to one port
  // would fail this case.
  const Device controllerBehindHub{.kernel = "1-3.4",
                                   .subsystem = "usb",
                                   .devtype = "usb_device",
                                   .attrs = {{"idVendor", "1532"}, {"idProduct", "0a2e"}},
                                   .parent = &hub,
                                   .driver = "usb"};
  // Its own attributes lack the IDs but its parent has them. A rule written with ATTRS would
  // therefore tag it, which the table expects not to happen.
  const Device interface0{.kernel = "1-2:1.0",
                          .subsystem = "usb",
                          .devtype = "usb_interface",
                          .attrs = {{"bInterfaceNumber", "00"}, {"bInterfaceClass", "ff"}},
                          .parent = &controller,
                          .driver = "xpad"};
  const Device input{.kernel = "input7",
                     .subsystem = "input",
                     .attrs = {{"name", "Generic X-Box pad"}},
                     .parent = &interface0};
  const Device eventNode{.kernel = "event5", .subsystem = "input", .parent = &input};
  // This and the next device each share one of the two IDs with the controller, so a rule that
  // checks only the vendor or only the product is caught.
  const Device otherProduct{.kernel = "1-5",
                            .subsystem = "usb",
                            .devtype = "usb_device",
                            .attrs = {{"idVendor", "1532"}, {"idProduct", "0a2f"}},
                            .parent = &rootHub,
                            .driver = "usb"};
  const Device otherVendor{.kernel = "1-6",
                           .subsystem = "usb",
                           .devtype = "usb_device",
                           .attrs = {{"idVendor", "045e"}, {"idProduct", "0a2e"}},
                           .parent = &rootHub,
                           .driver = "usb"};
  // A stand-in node elsewhere in the tree that copies the IDs into its own attributes.
  const Device hidraw{.kernel = "hidraw0",
                      .subsystem = "hidraw",
                      .attrs = {{"idVendor", "1532"}, {"idProduct", "0a2e"}},
                      .parent = &interface0};

  struct Case {
    const char* name;
    const Device* device;
    const char* action;
    bool tagged;
  };
  const Case cases[] = {
      {"controller on a root port, add", &controller, "add", true},
      {"controller, change (as triggered by the package)", &controller, "change", true},
      {"controller behind a hub", &controllerBehindHub, "add", true},
      {"the controller's interface 0", &interface0, "add", false},
      {"xpad's input device", &input, "add", false},
      {"xpad's event node", &eventNode, "add", false},
      {"non-usb node carrying the same IDs", &hidraw, "add", false},
      {"same vendor, other product", &otherProduct, "add", false},
      {"other vendor, same product number", &otherVendor, "add", false},
      {"root hub", &rootHub, "add", false},
      {"hub in front of a controller", &hub, "add", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh outcome, so no tag carries over from the device before.
    Outcome out = evaluate(rules, *c.device, c.action);
    EXPECT_EQ(out.tags.contains("uaccess"), c.tagged);
    // Nothing wider than the seat user's ACL: no mode, group, owner or program.
    EXPECT_TRUE(out.otherAssignments.empty()) << out.otherAssignments.front();
    // Together with the first check this makes uaccess the sole tag on a device that is meant to
    // be tagged.
    EXPECT_LE(out.tags.size(), 1u);
  }
}

TEST(UdevRule, SortsBeforeTheSeatRulesThatApplyUaccess) {
  // Only the file name counts: udev sorts rule files by name, whatever directory they are in.
  const std::string name = std::filesystem::path(PADLUME_UDEV_RULE).filename().string();
  EXPECT_EQ(name, "70-padlume.rules");
  // Strings compare character by character: the 7s are equal and 0 sorts before 3. The tag must
  // already be set when the later file looks for it.
  EXPECT_LT(name, std::string("73-seat-late.rules"));
}

// The evaluator itself: the shapes that would make the rule too wide must
// be told apart, or the table above proves nothing.
TEST(UdevRule, EvaluatorSeesTheDifferenceBetweenAttrAndAttrs) {
  const Device rootHub{.kernel = "usb1",
                       .subsystem = "usb",
                       .devtype = "usb_device",
                       .attrs = {{"idVendor", "1d6b"}, {"idProduct", "0002"}}};
  const Device controller{.kernel = "1-2",
                          .subsystem = "usb",
                          .devtype = "usb_device",
                          .attrs = {{"idVendor", "1532"}, {"idProduct", "0a2e"}},
                          .parent = &rootHub};
  const Device interface0{
      .kernel = "1-2:1.0", .subsystem = "usb", .devtype = "usb_interface", .parent = &controller};
  // Evaluates one rule line against the interface, the child that a too-wide rule would wrongly
  // tag.
  auto tagsInterface = [&](const std::string& text) {
    Rule rule;
    auto error = parseLine(text, rule);
    EXPECT_FALSE(error) << *error;
    return evaluate({rule}, interface0, "add").tags.contains("uaccess");
  };
  // The interface has no such attributes, but the walk finds both on its parent, the controller,
  // so the interface gets the tag.
  EXPECT_TRUE(tagsInterface(
      R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="1532", ATTRS{idProduct}=="0a2e", TAG+="uaccess")"));
  // ATTR never leaves the interface, where the IDs are absent, so == fails.
  EXPECT_FALSE(tagsInterface(
      R"(SUBSYSTEM=="usb", ATTR{idVendor}=="1532", ATTR{idProduct}=="0a2e", TAG+="uaccess")"));
  // The parent would satisfy ATTRS, but DEVTYPE is read from the interface itself and is
  // usb_interface.
  EXPECT_FALSE(tagsInterface(
      R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTRS{idVendor}=="1532", TAG+="uaccess")"));
  // Covers the glob and the alternatives in one pattern: the controller's 1532 fits "15*".
  EXPECT_TRUE(tagsInterface(R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="15*|0000", TAG+="uaccess")"));
  // ATTRS keys must agree on one device: the root hub's product does not pair with this vendor.
  EXPECT_FALSE(tagsInterface(
      R"(SUBSYSTEM=="usb", ATTRS{idVendor}=="1532", ATTRS{idProduct}=="0002", TAG+="uaccess")"));
  // Only the returned error matters here. The second line leaves its tokens unread, while the
  // first has already added its SUBSYSTEM token.
  Rule bad;
  EXPECT_TRUE(parseLine(R"(SUBSYSTEM=="usb", FOO=="x")", bad));
  EXPECT_TRUE(parseLine(R"(SUBSYSTEM==usb)", bad));
}

}  // namespace
