// SPDX-License-Identifier: GPL-3.0-or-later
// Selection, the write flow and the inspection flow through runWithAccess
// with scripted controllers.
#include <gtest/gtest.h>

#include "app.h"
#include "flows/front_end_run.h"

namespace padlume {
namespace {

using testing_support::Answer;
using testing_support::fails;
using testing_support::FakeAccess;
using testing_support::FakeController;
using testing_support::inspectionAnswers;
using testing_support::kHeader;
using testing_support::ok;
using testing_support::Outcome;
using testing_support::runWith;
using testing_support::status;

// The last line of an inspected controller's block, the same for each controller.
constexpr std::string_view kSupports =
    "  Supports   rgb (static, segments, breathe, spectrum, off), brightness, raw\n";

// The standard error of a run with a single one-line failure, which gets a full stop added. Errors
// of several lines end without one, so the tests spell those out.
std::string report(std::string_view text) {
  return "Error: " + std::string(text) + ".\nRun \"padlume --help\" for commands.\n";
}

// Expected inspection output for one controller. `n` is its number in the whole list, not among
// those chosen. The text goes in as given, so a caller has to pass it already escaped. An empty
// path drops the USB path line.
std::string block(int n, std::string_view title, std::string_view path, std::string_view node,
                  std::string_view firmware, std::string_view serial, int profile) {
  std::string s = fmt::format("[{}] {} (1532:0a2e)\n", n, title);
  if (!path.empty()) s += fmt::format("  USB path   {}\n", path);
  s += fmt::format("  Device     {}\n", node);
  s +=
      fmt::format("  Firmware   {}\n  Serial     {}\n  Profile    {}\n", firmware, serial, profile);
  return s + std::string(kSupports);
}

FakeController& healthy(FakeAccess& fake, const std::string& physical, const std::string& node,
                        const std::string& name = "Razer Wolverine V2 Chroma") {
  FakeController& c = fake.add(physical, node);
  c.answers = inspectionAnswers(name, "ABC", {1, 2, 3, 4}, 1);
  return c;
}

// All three could answer, so the open counts are what prove that only the chosen one was touched.
// It keeps its list number, 2, in the heading even though it is the only one printed.
TEST(SelectionTest, ChoosesByNumberPathOrTheOnlyController) {
  FakeAccess fake;
  healthy(fake, "1-2", "/dev/bus/usb/001/005");
  FakeController& second = healthy(fake, "1-3", "/dev/bus/usb/001/006");
  healthy(fake, "2-1", "/dev/bus/usb/002/002");
  Outcome o = runWith({"--device", "2"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kHeader) + block(2, "Razer Wolverine V2 Chroma", "1-3",
                                                "/dev/bus/usb/001/006", "1.2.3.4", "ABC", 1));
  EXPECT_EQ(second.opens, 1);
  EXPECT_EQ(second.closes, 1);
  EXPECT_EQ(fake.totalOpens(), 1);

  // One past the end of the list: the header is already out, and the error goes to standard error
  // with the count of controllers found.
  Outcome missing = runWith({"--device", "4"}, fake);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, kHeader);
  EXPECT_EQ(missing.err, report("device 4 not found (3 compatible controller(s) connected)"));
}

// A write without a choice must not pick a controller by itself, so neither is opened. The empty
// product falls back to the fixed title, and the line break in the other is escaped, so it can't
// start a line of its own that looks like an error.
TEST(SelectionTest, SeveralControllersNeedADeviceChoice) {
  FakeAccess fake;
  fake.add("1-2", "/dev/bus/usb/001/005", "");
  fake.add("1-10", "/dev/bus/usb/001/009", "Pad\nError: forged");
  Outcome o = runWith({"rgb", "off"}, fake);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, kHeader);
  EXPECT_EQ(o.err,
            "Error: multiple compatible controllers connected; specify --device <N>:\n"
            "  --device 1  Razer Wolverine V2 Chroma (USB path 1-2)\n"
            "  --device 2  Pad\\nError: forged (USB path 1-10)\n"
            "Run \"padlume --help\" for commands.\n");
  EXPECT_EQ(fake.totalOpens(), 0);
}

// A write and an inspection report an empty list in the same words. A failure to list is a
// different matter and comes through with its own text, not as "none found".
TEST(SelectionTest, NoControllerAndListingFailures) {
  FakeAccess none;
  Outcome o = runWith({"brightness", "3"}, none);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, report("no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"));
  Outcome inspect = runWith({}, none);
  EXPECT_EQ(inspect.out, kHeader);
  EXPECT_EQ(inspect.err, report("no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"));

  FakeAccess broken;
  broken.listError = Error::New("read /sys/bus/usb/devices: no such file or directory");
  Outcome b = runWith({}, broken);
  EXPECT_EQ(b.err, report("read /sys/bus/usb/devices: no such file or directory"));
}

// One run checks the three places the options and arguments end up: the printed text, the request
// sent, and the parameters of the open call.
TEST(WriteFlowTest, StaticPrintsHeadingChangesAndSuccess) {
  FakeAccess fake;
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005");
  c.answers = {ok()};
  Outcome o = runWith({"rgb", "static", "ff00ff", "--timeout", "250ms", "--keep-detached"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   1-2\n"
                       "  Device     /dev/bus/usb/001/005\n"
                       "Changes:\n"
                       "  mode: static\n"
                       "  colour: #FF00FF\n"
                       "Lighting updated.\n");
  ASSERT_EQ(c.sent.size(), 1u);
  EXPECT_EQ(c.sent[0].CommandClass, 0x0F);
  EXPECT_EQ(c.sent[0].CommandID, 0x02);
  // The last three bytes are the colour as typed: ff00ff becomes FF 00 FF.
  EXPECT_EQ(c.sent[0].Args, (std::vector<uint8_t>{1, 0, 1, 0, 1, 1, 0xFF, 0, 0xFF}));
  EXPECT_EQ(c.timeout, std::chrono::milliseconds(250));
  EXPECT_TRUE(c.keepDetached);
  // Without --verbose the opener gets no debug writer. The next test checks the opposite.
  EXPECT_EQ(c.debug, nullptr);
  EXPECT_EQ(c.closes, 1);
}

// Setting segments takes two exchanges: the custom-frame mode, then the colours. The count of
// requests shows where the flow stopped. An exchange that fails is reported as "step: error", a
// reply with another status than success as "step failed with status ...".
TEST(WriteFlowTest, StopsAtTheFirstFailingStepAndStillCloses) {
  struct Case {
    std::vector<Answer> answers;
    std::string error;
    size_t sent;
  } cases[] = {
      {{ok(), fails("interrupt IN 0x81: connection timed out")},
       "segments #FF0000 #0000FF: interrupt IN 0x81: connection timed out",
       2},
      {{status(0x01)}, "custom-frame mode failed with status busy", 1},
      {{ok(), status(0x05)}, "segments #FF0000 #0000FF failed with status not_supported", 2},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.error);
    FakeAccess fake;
    FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005");
    c.answers = tc.answers;
    Outcome o = runWith({"rgb", "segments", "FF0000", "0000FF", "--verbose"}, fake);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, report(tc.error));
    EXPECT_EQ(o.out.find("Lighting updated."), std::string::npos);
    // The changes are announced before the outcome is known, so they show even in a failed run.
    // Only the success line is missing.
    EXPECT_NE(o.out.find("  right: #0000FF\n"), std::string::npos);
    EXPECT_EQ(c.sent.size(), tc.sent);
    EXPECT_EQ(c.closes, 1);
    EXPECT_NE(c.debug, nullptr);
  }
}

// The heading and changes don't depend on the open succeeding: they describe what was asked for,
// and the open error follows on standard error.
TEST(WriteFlowTest, OpeningFailureComesAfterHeadingAndChanges) {
  FakeAccess fake;
  fake.add("1-2", "/dev/bus/usb/001/005").openError =
      Error::New("claim interface 0: device or resource busy");
  Outcome o = runWith({"brightness", "255"}, fake);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Changes:\n  brightness: 255/255 (100%)\n"), std::string::npos);
  EXPECT_EQ(o.err, report("claim interface 0: device or resource busy"));
}

// The argument 0105ff counts as three bytes, and the reply is printed as plain hex without
// separators: 01 AB gives 01ab.
TEST(WriteFlowTest, RawPrintsStatusAndReplyBytes) {
  FakeAccess fake;
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005");
  c.answers = {ok({0x01, 0xAB})};
  Outcome o = runWith({"raw", "0f", "04", "0105ff"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("  command: class=0x0f cmd=0x04 (3 arg bytes)\n"
                       "  Status     success\n"
                       "  Reply      01ab\n"
                       "Command sent.\n"),
            std::string::npos);
  // The same controller as `c`, looked up by its device path. With `sent` emptied, the next run
  // starts at answers[0] again.
  FakeController& empty = fake.controllers["/dev/bus/usb/001/005"];
  empty.sent.clear();
  empty.answers = {ok()};
  Outcome none = runWith({"raw", "0f", "04"}, fake);
  // A reply without bytes keeps its label, with nothing after it.
  EXPECT_NE(none.out.find("  Reply      \n"), std::string::npos);
}

// The controller is put straight into the map and not into the device list, so only its path can
// reach it. Without a listing there is no physical path or product to show: the heading uses
// number 1 and the fixed title.
TEST(WriteFlowTest, DevicePathSkipsListingAndHasNoUSBPathField) {
  FakeAccess fake;
  fake.controllers["/dev/bus/usb/003/007"].answers = {ok()};
  Outcome o = runWith({"rgb", "off", "--device", "/dev/bus/usb/003/007"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(fake.lists, 0);
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  Device     /dev/bus/usb/003/007\n"
                       "Changes:\n"
                       "  mode: off\n"
                       "Lighting updated.\n");
}

// The blank line stands between blocks, not after the last. The second heading shows that the name
// read from the controller wins over the listed product. Although --verbose is set, standard error
// stays empty, since the fake exchanger writes nothing to the debug writer.
TEST(InspectFlowTest, TwoHealthyControllersInOrderWithOneBlankLine) {
  FakeAccess fake;
  healthy(fake, "1-2", "/dev/bus/usb/001/005");
  healthy(fake, "1-3", "/dev/bus/usb/001/006", "Second Pad");
  Outcome o = runWith({"--verbose"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kHeader) +
                       block(1, "Razer Wolverine V2 Chroma", "1-2", "/dev/bus/usb/001/005",
                             "1.2.3.4", "ABC", 1) +
                       "\n" +
                       block(2, "Second Pad", "1-3", "/dev/bus/usb/001/006", "1.2.3.4", "ABC", 1));
  EXPECT_EQ(o.err, "");
}

// Runs twice over the same two controllers to compare three kinds of failure: a broken exchange, a
// refused open, and a reply with a bad status. None of them keeps the flow from the next
// controller.
TEST(InspectFlowTest, FailuresAreCollectedAndTheFlowGoesOn) {
  FakeAccess fake;
  FakeController& first = healthy(fake, "1-2", "/dev/bus/usb/001/005");
  FakeController& second = healthy(fake, "1-3", "/dev/bus/usb/001/006");
  // Index 1 is the serial query, so the firmware answer before it still succeeds.
  first.answers[1] = fails("interrupt IN 0x81: connection timed out");
  Outcome o = runWith({}, fake);
  EXPECT_EQ(o.status, 1);
  // The failed controller prints no block at all. What is left of it is the separator before the
  // second one.
  EXPECT_EQ(o.out, std::string(kHeader) + "\n" +
                       block(2, "Razer Wolverine V2 Chroma", "1-3", "/dev/bus/usb/001/006",
                             "1.2.3.4", "ABC", 1));
  EXPECT_EQ(o.err, report("serial query: interrupt IN 0x81: connection timed out"));
  // A broken exchange ends the queries: firmware and serial were sent, the name and profile were
  // not.
  EXPECT_EQ(first.sent.size(), 2u);
  EXPECT_EQ(first.closes, 1);
  EXPECT_EQ(second.closes, 1);

  // Opening fails on the first, the firmware is busy on the second.
  first.sent.clear();
  first.openError = Error::New("open /dev/bus/usb/001/005: no such file or directory");
  // Both scripts have been used up by the first run, so the record of requests is emptied to
  // replay them.
  second.sent.clear();
  second.answers[0] = status(0x01);
  Outcome two = runWith({}, fake);
  // A refused open does print the heading, from the listed facts, unlike the failed query above.
  // The second controller again leaves only its separator.
  EXPECT_EQ(two.out, std::string(kHeader) +
                         "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                         "  USB path   1-2\n"
                         "  Device     /dev/bus/usb/001/005\n"
                         "\n");
  // Only the first failure carries the "Error: " prefix. The others follow on lines of their own.
  EXPECT_EQ(two.err,
            "Error: open /dev/bus/usb/001/005: no such file or directory\n"
            "firmware query failed with status busy\n"
            "Run \"padlume --help\" for commands.\n");
  // A busy status still leaves the exchange working, so the remaining four queries are sent,
  // although the controller ends up as failed.
  EXPECT_EQ(second.sent.size(), 5u);
  EXPECT_EQ(first.closes, 1);  // never opened the second time
}

// `padlume | head -3`: once the output has failed, no further controller is
// detached from its driver for nothing, and the write error is told once.
TEST(InspectFlowTest, AFailedOutputStopsBeforeTheNextControllerAndIsReportedOnce) {
  FakeAccess fake;
  FakeController& first = healthy(fake, "1-2", "/dev/bus/usb/001/005");
  FakeController& second = healthy(fake, "1-3", "/dev/bus/usb/001/006");
  FakeController& third = healthy(fake, "1-4", "/dev/bus/usb/001/007");
  // Takes the header and the first heading line, then fails like a closed pipe.
  class BrokenAfter final : public Writer {
   public:
    WriteResult Write(std::string_view bytes) override {
      // Counts calls, not bytes: calls one and two pass, and from the third on each fails.
      if (writes_++ >= 2) return {0, Error::Errno(EPIPE)};
      return {bytes.size(), std::nullopt};
    }

   private:
    int writes_ = 0;
  } out;
  StringWriter err;
  // Called directly and not through runWith, because the test has to supply its own failing
  // writer.
  Status result = runWithAccess({}, out, err, fake.access());
  ASSERT_FALSE(result);
  EXPECT_EQ(exitCode(result.error()), 1);
  EXPECT_EQ(err.str(), report("broken pipe"));
  // An inspection prints after it has read the controller, so the first one was already opened
  // when the output broke.
  EXPECT_EQ(first.opens, 1);
  EXPECT_EQ(second.opens, 0);
  EXPECT_EQ(third.opens, 0);
  EXPECT_EQ(first.closes, 1);
}

// Output that blocks must not keep a controller detached: what a run prints
// about a controller is written once that controller is closed, healthy or
// not, the same bytes only later.
TEST(InspectFlowTest, NothingIsWrittenWhileAControllerIsOpen) {
  struct Case {
    std::vector<std::string> args;
    // When empty, the exact text isn't compared, and the run only has to print something beyond
    // the header.
    std::string want;  // after the header
  };
  const std::string heading =
      "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n  USB path   1-2\n"
      "  Device     /dev/bus/usb/001/005\n";
  const Case cases[] = {
      // The second controller's failed query shows as nothing but its
      // separator.
      {{},
       block(1, "Razer Wolverine V2 Chroma", "1-2", "/dev/bus/usb/001/005", "1.2.3.4", "ABC", 1) +
           "\n"},
      {{"rgb", "off", "--device", "1"}, heading + "Changes:\n  mode: off\nLighting updated.\n"},
      {{"raw", "0f", "04", "0105ff", "--device", "1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeAccess fake;
    FakeController& first = healthy(fake, "1-2", "/dev/bus/usb/001/005");
    FakeController& second = healthy(fake, "1-3", "/dev/bus/usb/001/006");
    // Index 2 is the first half of the name. Only the inspection gets this far; the other two
    // cases choose controller 1. For those, the inspection script's first answer, a success,
    // serves as the reply to their single request.
    second.answers[2] = fails("interrupt IN 0x81: connection timed out");
    // Asks the fake at each write whether a controller is open, and keeps such bytes apart in
    // whileOpen.
    testing_support::WatchingWriter out(fake);
    StringWriter err;
    (void)runWithAccess(c.args, out, err, fake.access());
    EXPECT_EQ(out.whileOpen, "");
    if (!c.want.empty()) {
      EXPECT_EQ(out.all, std::string(kHeader) + c.want);
    }
    // Without this, a run that printed nothing about a controller would pass the check on
    // whileOpen.
    EXPECT_NE(out.all, std::string(kHeader));
    // Holds for the untouched controller too, with zero on both sides.
    EXPECT_EQ(first.opens, first.closes);
    EXPECT_EQ(second.opens, second.closes);
  }
}

// The heading takes the controller's own name, then the listed product, then the fixed title.
TEST(InspectFlowTest, EmptyNamesFallBackToProductThenTitle) {
  FakeAccess fake;
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005", "Sysfs Product");
  c.answers = inspectionAnswers("", "ABC", {1, 2, 3, 4}, 1);
  Outcome o = runWith({}, fake);
  EXPECT_NE(o.out.find("[1] Sysfs Product (1532:0a2e)\n"), std::string::npos);

  FakeAccess path;
  // A name of blanks counts as empty. Chosen by path, the controller has no listed product either,
  // so the title is used. The empty serial is 22 zero bytes on the wire and prints as nothing
  // after its label.
  path.controllers["/dev/bus/usb/009/009"].answers = inspectionAnswers("  ", "", {1, 2, 3, 4}, 7);
  Outcome p = runWith({"--device", "/dev/bus/usb/009/009"}, path);
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, std::string(kHeader) +
                       "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  Device     /dev/bus/usb/009/009\n"
                       "  Firmware   1.2.3.4\n  Serial     \n  Profile    7\n" +
                       std::string(kSupports));
}

// The name and serial come from the device, and printed raw they could steer the terminal. Each
// control character is written out as visible text instead: the escape byte becomes \x1b and the
// bell \a.
TEST(InspectFlowTest, HostileDeviceTextIsEscaped) {
  FakeAccess fake;
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005");
  c.answers = inspectionAnswers("Pad\x1b[2J", "S\x1b]0;x\x07", {1, 2, 3, 4}, 1);
  Outcome o = runWith({}, fake);
  EXPECT_NE(o.out.find("[1] Pad\\x1b[2J (1532:0a2e)\n"), std::string::npos);
  EXPECT_NE(o.out.find("  Serial     S\\x1b]0;x\\a\n"), std::string::npos);
  // Searches the whole output, so a raw escape byte in another field would be caught as well.
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);
}

// The physical path picks the controller, but the number printed is still its place in the list.
// The option works both with a separate value and with an equals sign.
TEST(USBPathTest, SelectsByPhysicalPortForWritesAndInspection) {
  FakeAccess fake;
  healthy(fake, "1-2", "/dev/bus/usb/001/005");
  FakeController& second = healthy(fake, "3-1.4", "/dev/bus/usb/003/011");
  Outcome o = runWith({"--usb-path", "3-1.4"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, std::string(kHeader) + block(2, "Razer Wolverine V2 Chroma", "3-1.4",
                                                "/dev/bus/usb/003/011", "1.2.3.4", "ABC", 1));
  EXPECT_EQ(fake.totalOpens(), 1);

  // A write needs only one answer. The inspection above used up the old script.
  second.answers = {ok()};
  second.sent.clear();
  Outcome write = runWith({"rgb", "off", "--usb-path=3-1.4"}, fake);
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_NE(write.out.find("[2] Razer Wolverine V2 Chroma (1532:0a2e)\n  USB path   3-1.4\n"),
            std::string::npos);
  EXPECT_EQ(second.sent.size(), 1u);

  // A wrong path is answered with the paths that would work, in the form they have to be typed.
  Outcome missing = runWith({"brightness", "5", "--usb-path", "1-3"}, fake);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, kHeader);
  EXPECT_EQ(missing.err,
            "Error: no compatible controller at USB path 1-3; connected controllers:\n"
            "  --usb-path 1-2  Razer Wolverine V2 Chroma\n"
            "  --usb-path 3-1.4  Razer Wolverine V2 Chroma\n"
            "Run \"padlume --help\" for commands.\n");
  // One open for the inspection and one for the write; the run with the wrong path added none.
  EXPECT_EQ(fake.totalOpens(), 2);

  FakeAccess none;
  // With nothing connected there are no paths to suggest, so the general message is used.
  Outcome empty = runWith({"--usb-path", "1-2"}, none);
  EXPECT_EQ(empty.err, report("no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"));
}

// The runs below put --all before and after the command, and both are accepted. Each controller
// gets its heading and changes, but the success line is left out for the one that fails.
TEST(AllTest, WritesEveryControllerInOrderAndGoesOnAfterAFailure) {
  FakeAccess fake;
  FakeController& first = fake.add("1-2", "/dev/bus/usb/001/005");
  FakeController& second = fake.add("1-3", "/dev/bus/usb/001/006");
  FakeController& third = fake.add("2-1", "/dev/bus/usb/002/002");
  first.answers = third.answers = {ok()};
  second.answers = {fails("interrupt IN 0x81: connection timed out")};
  Outcome o = runWith({"--all", "rgb", "static", "FF00FF"}, fake);
  EXPECT_EQ(o.status, 1);
  std::string changes = "Changes:\n  mode: static\n  colour: #FF00FF\n";
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   1-2\n  Device     /dev/bus/usb/001/005\n" +
                       changes + "Lighting updated.\n\n" +
                       "[2] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   1-3\n  Device     /dev/bus/usb/001/006\n" +
                       changes + "\n" +
                       "[3] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   2-1\n  Device     /dev/bus/usb/002/002\n" +
                       changes + "Lighting updated.\n");
  EXPECT_EQ(o.err, report("static #FF00FF: interrupt IN 0x81: connection timed out"));
  // The one that failed was also sent its request, and was closed afterwards.
  for (FakeController* c : {&first, &second, &third}) {
    EXPECT_EQ(c->sent.size(), 1u);
    EXPECT_EQ(c->closes, 1);
  }

  // Two failures are joined as the inspection joins them, one per line.
  first.sent.clear();
  first.openError = Error::New("claim interface 0: device or resource busy");
  // Its script still holds the same failure, so the replay makes this the second of two.
  second.sent.clear();
  third.sent.clear();
  Outcome two = runWith({"rgb", "static", "FF00FF", "--all"}, fake);
  EXPECT_EQ(two.err,
            "Error: claim interface 0: device or resource busy\n"
            "static #FF00FF: interrupt IN 0x81: connection timed out\n"
            "Run \"padlume --help\" for commands.\n");
  // Two failures in a row still don't keep the third controller from its write.
  EXPECT_EQ(third.sent.size(), 1u);

  FakeAccess none;
  Outcome empty = runWith({"brightness", "1", "--all"}, none);
  EXPECT_EQ(empty.err, report("no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"));
}

// `padlume --all ... | head -3`: no controller is changed once nobody reads.
TEST(AllTest, AFailedOutputStopsBeforeTheNextController) {
  FakeAccess fake;
  FakeController& first = fake.add("1-2", "/dev/bus/usb/001/005");
  FakeController& second = fake.add("1-3", "/dev/bus/usb/001/006");
  first.answers = second.answers = {ok()};
  class BrokenAfter final : public Writer {
   public:
    WriteResult Write(std::string_view bytes) override {
      // The fourth write fails. A write prints its heading and changes before opening, so the
      // output breaks while even the first controller is untouched, unlike in the inspection,
      // where the first has been opened by then.
      if (writes_++ >= 3) return {0, Error::Errno(EPIPE)};
      return {bytes.size(), std::nullopt};
    }

   private:
    int writes_ = 0;
  } out;
  StringWriter err;
  Status result = runWithAccess({"rgb", "off", "--all"}, out, err, fake.access());
  ASSERT_FALSE(result);
  EXPECT_EQ(err.str(), report("broken pipe"));
  EXPECT_EQ(first.opens, 0);
  EXPECT_EQ(second.opens, 0);
}

// For the list, no controller is an ordinary result with status 0, while the other commands treat
// it as an error.
TEST(ListTest, ShowsSysfsFactsAndTouchesNoController) {
  FakeAccess none;
  Outcome empty = runWith({"list"}, none);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, std::string(kHeader) +
                           "No compatible Razer Wolverine V2 Chroma (1532:0a2e) connected.\n");

  FakeAccess fake;
  // The facts are the serial, the driver and the access to the node. These three controllers cover
  // a usable one, one held by another program, and one without a node.
  fake.add("1-2", "/dev/bus/usb/001/005").listed = {"PM0A2E000123", "xpad", NodeAccess::Granted};
  // A serial that is absent prints as (none), while the empty one of the third controller prints
  // as nothing. The product differs: there an empty text already shows as (none), and the heading
  // falls back to the title.
  fake.add("1-3", "/dev/bus/usb/001/006", "Pad\x1b[2J").listed = {std::nullopt, "usbfs",
                                                                  NodeAccess::Denied};
  fake.add("3-1.4", "/dev/bus/usb/003/011", "").listed = {"", "", NodeAccess::Missing};
  Outcome o = runWith({"list"}, fake);
  // A denied or missing node is something to show, not a failure of the list.
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   1-2\n"
                       "  Device     /dev/bus/usb/001/005\n"
                       "  Product    Razer Wolverine V2 Chroma\n"
                       "  Serial     PM0A2E000123\n"
                       "  Driver     xpad\n"
                       "  Access     read-write\n"
                       "\n"
                       "[2] Pad\\x1b[2J (1532:0a2e)\n"
                       "  USB path   1-3\n"
                       "  Device     /dev/bus/usb/001/006\n"
                       "  Product    Pad\\x1b[2J\n"
                       "  Serial     (none)\n"
                       "  Driver     usbfs (another program holds the controller)\n"
                       "  Access     denied; run with sudo or install a udev rule granting "
                       "uaccess to 1532:0a2e\n"
                       "\n"
                       "[3] Razer Wolverine V2 Chroma (1532:0a2e)\n"
                       "  USB path   3-1.4\n"
                       "  Device     /dev/bus/usb/003/011\n"
                       "  Product    (none)\n"
                       "  Serial     \n"
                       "  Driver     none\n"
                       "  Access     no device node; unplug and replug the controller\n");
  EXPECT_EQ(fake.totalOpens(), 0);
  // The facts were read through the describe callback, which opens nothing, and just once for this
  // controller.
  EXPECT_EQ(fake.controllers["/dev/bus/usb/001/006"].describes, 1);
}

}  // namespace
}  // namespace padlume
