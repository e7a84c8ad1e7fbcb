// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON presentation through runWithAccess with scripted controllers:
// one document on standard output in every case, the human report on
// standard error, the exit status of the human run. With
// PADLUME_JSON_RECORD set to a directory, every document is also written
// there, for the schema test to validate.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app.h"
#include "flows/front_end_run.h"

namespace padlume {
namespace {

using nlohmann::json;
using testing_support::fails;
using testing_support::FakeAccess;
using testing_support::FakeController;
using testing_support::inspectionAnswers;
using testing_support::kHeader;
using testing_support::ok;

// Runs command lines against scripted controllers and compares the JSON they print with the
// expected values. runJson passes the words to runWith; parsed() then gives the output to record,
// which may save a copy, and to the parser, whose result lands in JsonRun::doc. A FakeAccess
// handed in by a test stays with it, so opens and closes can be checked afterwards. Where no
// document can be expected, because --json is not taken as an option or the writer fails, the test
// calls runWithAccess itself.
void record(const std::string& document) {
  const char* dir = std::getenv("PADLUME_JSON_RECORD");
  // Unset and empty both mean that nothing is recorded.
  if (dir == nullptr || *dir == '\0') return;
  // Counts over the whole process and is not reset between tests, so a test that produces several
  // documents gives each its own file name.
  static int count = 0;
  // GoogleTest has a current test only while one is running, so record must be called from within
  // a test; elsewhere this pointer is null.
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. Run
  // alone, the help test writes JsonTest.HelpAndVersionAreDocumentsToo.1.json and then the same
  // name with 2.
  std::ofstream(
      fmt::format("{}/{}.{}.{}.json", dir, test->test_suite_name(), test->name(), ++count))
      << document;
}

// A run with --json among its words, and the one document it wrote.
struct JsonRun : testing_support::Outcome {
  // Holds the parser's discarded value when the output was not valid JSON.
  json doc;
};

// Records first, so a document that fails the checks below is still written out for inspection.
JsonRun parsed(testing_support::Outcome o) {
  record(o.out);
  // Exactly one document (the parser refuses anything after it) and one
  // final newline.
  EXPECT_TRUE(o.out.ends_with("}\n") && !o.out.ends_with("\n\n")) << o.out;
  // The false turns off exceptions: bad input gives a discarded value, and the expectation below
  // can then print the text that did not parse.
  json doc = json::parse(o.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << o.out;
  // The first initialiser fills the Outcome base and the second fills doc. Since o is moved from
  // here, its text must be used before this line.
  return {std::move(o), std::move(doc)};
}

JsonRun runJson(const std::vector<std::string>& args, FakeAccess& fake) {
  return parsed(testing_support::runWith(args, fake));
}

// A run that must touch no device.
JsonRun runJson(const std::vector<std::string>& args) {
  // The runWith overload without a FakeAccess makes its own and expects no listing and no opening.
  return parsed(testing_support::runWith(args));
}

// Adds the full stop and the hint line, so callers pass the bare message. It neither wraps long
// text nor puts the header in front; tests of command-line errors add kHeader themselves.
std::string report(std::string_view text) {
  return "Error: " + std::string(text) + ".\nRun \"padlume --help\" for commands.\n";
}

FakeController& healthy(FakeAccess& fake, const std::string& physical, const std::string& node,
                        const std::string& name = "Razer Wolverine V2 Chroma") {
  FakeController& c = fake.add(physical, node);
  c.answers = inspectionAnswers(name, "ABC", {1, 2, 3, 4}, 1);
  return c;
}

// The cases also fix how words become values: "#ff00ff" is given back as FF00FF, raw class "0f" as
// the number 15, and led and varstore get defaults that differ by command, or null for segments.
TEST(JsonTest, DryRunsCarryChangesAndFramesAsValues) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    // The library reads a braced list as an object when every element is a pair that starts with a
    // string, and otherwise as an array. So {"led", 0} is a member, while {"FF0000", "0000FF"} is
    // an array of two colours. An empty list has to be spelled json::array().
    json changes;
    // One label for each expected frame, in order; the count is checked too.
    std::vector<std::string> labels;
  } cases[] = {
      {{"rgb", "static", "#ff00ff", "--dry-run", "--json"},
       "rgb",
       {{"mode", "static"}, {"colours", {"FF00FF"}}, {"led", 0}, {"varstore", 1}},
       {"static #FF00FF"}},
      {{"--json", "rgb", "segments", "FF0000", "0000FF", "--dry-run"},
       "rgb",
       {{"mode", "segments"},
        {"colours", {"FF0000", "0000FF"}},
        {"led", nullptr},
        {"varstore", nullptr}},
       {"custom-frame mode", "segments #FF0000 #0000FF"}},
      {{"rgb", "breathing", "00FF00", "FF00FF", "--led", "3", "--dry-run", "--json"},
       "rgb",
       {{"mode", "breathe"}, {"colours", {"00FF00", "FF00FF"}}, {"led", 3}, {"varstore", 1}},
       {"breathe #00FF00 #FF00FF"}},
      {{"rgb", "off", "--varstore", "0", "--dry-run", "--json"},
       "rgb",
       {{"mode", "off"}, {"colours", json::array()}, {"led", 0}, {"varstore", 0}},
       {"off"}},
      {{"brightness", "0", "--dry-run", "--json"},
       "brightness",
       {{"brightness", 0}, {"led", 5}, {"varstore", 1}},
       {"brightness 0"}},
      {{"raw", "0f", "04", "0105ff", "--dry-run", "--json"},
       "raw",
       {{"class", 15}, {"command", 4}, {"args", "0105ff"}},
       {"raw 0x0f 0x04"}},
      {{"--dry-run", "--json", "--device", "7"},
       "inspect",
       nullptr,
       {"firmware", "serial", "name chunk 0", "name chunk 1", "active profile"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // No fake is passed, so even the case with --device 7 must succeed without looking for such a
    // controller.
    JsonRun o = runJson(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.doc["schema"], 1);
    EXPECT_EQ(o.doc["padlume"], "0.1.0");
    EXPECT_EQ(o.doc["command"], c.command);
    EXPECT_EQ(o.doc["dry_run"], true);
    EXPECT_EQ(o.doc["status"], "success");
    EXPECT_EQ(o.doc["controllers"], json::array());
    EXPECT_EQ(o.doc["errors"], json::array());
    EXPECT_EQ(o.doc["changes"], c.changes);
    // ASSERT, because the loop below indexes the frames by the number of labels.
    ASSERT_EQ(o.doc["frames"].size(), c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(o.doc["frames"][i]["label"], c.labels[i]);
      // The frame's own sequence number, counted from 1 as in the human dry run.
      std::string hex = o.doc["frames"][i]["hex"];
      // 128 hexadecimal digits are 64 bytes.
      EXPECT_EQ(hex.size(), 128u);
      // Two digits make a byte, so offset 4 is the third byte. The five inspection frames must
      // have 01 to 05 there.
      EXPECT_EQ(hex.substr(4, 2), fmt::format("{:02x}", i + 1));
    }
  }
}

TEST(JsonTest, InspectionOfTwoWithOneFailingIsPartial) {
  FakeAccess fake;
  FakeController& first = healthy(fake, "1-2", "/dev/bus/usb/001/005");
  healthy(fake, "1-3", "/dev/bus/usb/001/006", "Second Pad");
  // Answers are used in the order of the queries, firmware first as in the dry run's labels, so
  // index 1 is the reply to the serial query.
  first.answers[1] = fails("interrupt IN 0x81: connection timed out");
  JsonRun o = runJson({"--json"}, fake);
  EXPECT_EQ(o.status, 1);
  // No header comes first here: the command line was right, and only a command-line error puts the
  // header on standard error.
  EXPECT_EQ(o.err, report("serial query: interrupt IN 0x81: connection timed out"));
  EXPECT_EQ(o.doc["status"], "partial");
  EXPECT_EQ(o.doc["errors"], json({"serial query: interrupt IN 0x81: connection timed out"}));
  // The firmware was read before the serial query failed; nothing is invented.
  EXPECT_EQ(o.doc["controllers"][0],
            json({{"number", 1},
                  {"usb_path", "1-2"},
                  {"device", "/dev/bus/usb/001/005"},
                  {"vendor_id", 0x1532},
                  {"product_id", 0x0A2E},
                  {"error", "serial query: interrupt IN 0x81: connection timed out"},
                  {"name", nullptr},
                  {"firmware", "1.2.3.4"},
                  {"serial", nullptr},
                  {"profile", nullptr}}));
  // The first controller's failure does not stop the second from being inspected in full.
  EXPECT_EQ(o.doc["controllers"][1], json({{"number", 2},
                                           {"usb_path", "1-3"},
                                           {"device", "/dev/bus/usb/001/006"},
                                           {"vendor_id", 0x1532},
                                           {"product_id", 0x0A2E},
                                           {"error", nullptr},
                                           {"name", "Second Pad"},
                                           {"firmware", "1.2.3.4"},
                                           {"serial", "ABC"},
                                           {"profile", 1}}));
  // The failed query must not leave the controller open, nor close it twice.
  EXPECT_EQ(first.closes, 1);

  // Both failing: a failure, with one error per controller.
  FakeController& second = fake.controllers["/dev/bus/usb/001/006"];
  // This one now fails at the opening, before any query, so its firmware is null too. The first
  // still gets its firmware and fails at the serial query.
  second.openError = Error::New("claim interface 0: device or resource busy");
  first.sent.clear();
  JsonRun both = runJson({"--json"}, fake);
  // Partial needs at least one controller that succeeded.
  EXPECT_EQ(both.doc["status"], "failure");
  EXPECT_EQ(both.doc["errors"].size(), 2u);
  EXPECT_EQ(both.doc["controllers"][1]["firmware"], nullptr);
  EXPECT_EQ(both.doc["controllers"][1]["error"], "claim interface 0: device or resource busy");
}

TEST(JsonTest, DeviceTextIsJsonEscapedAndInvalidUTF8Replaced) {
  FakeAccess fake;
  // The invalid bytes are in the product text, which only the list run further down shows; the
  // inspection takes its name from the answers.
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005", "Pad\xff\xfe");
  // The byte C3 starts a two-byte UTF-8 sequence, but "(" cannot continue it. Only C3 is replaced,
  // by U+FFFD (EF BF BD), and the "(" must survive.
  c.answers = inspectionAnswers("Pad\x1b[2J", "S\xc3(X", {1, 2, 3, 4}, 0);
  JsonRun o = runJson({"--json"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.doc["controllers"][0]["name"], "Pad\x1b[2J");
  EXPECT_EQ(o.doc["controllers"][0]["serial"], "S\xEF\xBF\xBD(X");
  // Profile 0 is a value and must not turn into null.
  EXPECT_EQ(o.doc["controllers"][0]["profile"], 0);
  EXPECT_NE(o.out.find("Pad\\u001b[2J"), std::string::npos);
  EXPECT_EQ(o.out.find('\x1b'), std::string::npos);

  JsonRun listed = runJson({"list", "--json"}, fake);
  // FF and FE can never occur in UTF-8, and each gets a replacement character of its own.
  EXPECT_EQ(listed.doc["controllers"][0]["product"], "Pad\xEF\xBF\xBD\xEF\xBF\xBD");
}

// DEL, a C1 control (U+009B, which some terminals take for CSI), a bidi
// override and a tag character stay in the strings but leave the document
// only as \u escapes.
TEST(JsonTest, CharactersATerminalActsOnAreWrittenAsEscapes) {
  FakeAccess fake;
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit after it:
  // "\x7fa" in one piece would be read as one escape, not as DEL and the letter a.
  const std::string serial =
      "P\x7f"
      "a\xc2\x9b"
      "2J\xe2\x80\xae"
      "d\xf3\xa0\x80\x81";
  fake.add("1-2", "/dev/bus/usb/001/005").answers =
      inspectionAnswers("Pad", serial, {1, 2, 3, 4}, 0);
  JsonRun o = runJson({"--json"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  // Escaping changes only the spelling in the document; the parsed string is the same bytes as the
  // device gave.
  EXPECT_EQ(o.doc["controllers"][0]["serial"], serial);
  // The tag character U+E0001 lies above U+FFFF, so JSON needs a surrogate pair. Less 0x10000 it
  // is 0xD0001: the upper ten bits, 0x340, give DB40 and the lower ten, 0x001, give DC01.
  EXPECT_NE(o.out.find("P\\u007fa\\u009b2J\\u202ed\\udb40\\udc01"), std::string::npos) << o.out;
  for (std::string_view raw : {"\x7f", "\xc2\x9b", "\xe2\x80\xae", "\xf3\xa0\x80\x81"}) {
    EXPECT_EQ(o.out.find(raw), std::string::npos);
  }
}

TEST(JsonTest, ListWithNoneOneAndSeveralOpensNothing) {
  FakeAccess none;
  JsonRun empty = runJson({"list", "--json"}, none);
  EXPECT_EQ(empty.status, 0);
  // Finding no controller is a success with an empty array, not an error.
  EXPECT_EQ(empty.doc["status"], "success");
  EXPECT_EQ(empty.doc["controllers"], json::array());

  FakeAccess fake;
  FakeController& first = fake.add("1-2", "/dev/bus/usb/001/005");
  first.listed = {"PM0A2E000123", "xpad", NodeAccess::Granted};
  JsonRun one = runJson({"--json", "list"}, fake);
  // A list entry carries what is known without opening the controller, so it has driver, may_open
  // and next_step where an inspection has name, firmware and profile.
  EXPECT_EQ(one.doc["controllers"], json::array({{{"number", 1},
                                                  {"usb_path", "1-2"},
                                                  {"device", "/dev/bus/usb/001/005"},
                                                  {"vendor_id", 0x1532},
                                                  {"product_id", 0x0A2E},
                                                  {"error", nullptr},
                                                  {"manufacturer", "Razer"},
                                                  {"product", "Razer Wolverine V2 Chroma"},
                                                  {"serial", "PM0A2E000123"},
                                                  {"driver", "xpad"},
                                                  {"may_open", true},
                                                  {"next_step", nullptr}}}));

  // These two entries tell missing from empty. A serial that is absent becomes null, while an
  // empty one stays an empty string; an empty product or driver becomes null.
  fake.add("1-3", "/dev/bus/usb/001/006", "").listed = {std::nullopt, "usbfs", NodeAccess::Denied};
  fake.add("3-1.4", "/dev/bus/usb/003/011").listed = {"", "", NodeAccess::Missing};
  JsonRun several = runJson({"list", "--json"}, fake);
  EXPECT_EQ(several.status, 0);
  const json& c = several.doc["controllers"];
  // ASSERT, since c is const and indexing a const array past its end is undefined.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[1]["number"], 2);
  EXPECT_EQ(c[1]["product"], nullptr);
  EXPECT_EQ(c[1]["serial"], nullptr);
  EXPECT_EQ(c[1]["driver"], "usbfs");
  EXPECT_EQ(c[1]["may_open"], false);
  EXPECT_EQ(c[1]["next_step"],
            "run with sudo or install a udev rule granting uaccess to 1532:0a2e");
  EXPECT_EQ(c[2]["usb_path"], "3-1.4");
  EXPECT_EQ(c[2]["serial"], "");
  EXPECT_EQ(c[2]["driver"], nullptr);
  // A missing node cannot be opened either, just like one that denies access.
  EXPECT_EQ(c[2]["may_open"], false);
  // Covers all the list runs made with this fake.
  EXPECT_EQ(fake.totalOpens(), 0);
}

TEST(JsonTest, RawCarriesTheReplyAndAllIsPartialWhenOneFails) {
  FakeAccess fake;
  FakeController& c = fake.add("1-2", "/dev/bus/usb/001/005");
  c.answers = {ok({0x01, 0xAB})};
  JsonRun raw = runJson({"raw", "0f", "04", "0105ff", "--json"}, fake);
  EXPECT_EQ(raw.status, 0) << raw.err;
  // The status is given both as a number and by name, and the data as two lower-case digits a
  // byte: 01 AB becomes "01ab".
  EXPECT_EQ(raw.doc["controllers"][0]["reply"],
            json({{"status", 2}, {"status_name", "success"}, {"data", "01ab"}}));
  EXPECT_EQ(raw.doc["changes"], json({{"class", 15}, {"command", 4}, {"args", "0105ff"}}));

  c.sent.clear();
  c.answers = {ok({0x01})};
  // The second controller answers with a status that means failure, so the run has one success and
  // one error.
  fake.add("1-3", "/dev/bus/usb/001/006").answers = {testing_support::status(0x05)};
  JsonRun all = runJson({"raw", "0f", "04", "--all", "--json"}, fake);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.doc["status"], "partial");
  EXPECT_EQ(all.doc["controllers"][0]["reply"]["data"], "01");
  // An answer with a failing status is not shown as a reply; its status appears only in the error
  // text.
  EXPECT_EQ(all.doc["controllers"][1]["reply"], nullptr);
  EXPECT_EQ(all.doc["controllers"][1]["error"], "raw 0x0f 0x04 failed with status not_supported");
  EXPECT_EQ(all.doc["errors"], json({"raw 0x0f 0x04 failed with status not_supported"}));
}

TEST(JsonTest, FailuresBeforeAnyControllerAreTheOnlyError) {
  FakeAccess fake;
  healthy(fake, "1-2", "/dev/bus/usb/001/005");
  healthy(fake, "1-3", "/dev/bus/usb/001/006");
  // Two controllers match and the words choose neither, so the run must stop after listing them.
  JsonRun several = runJson({"rgb", "off", "--json"}, fake);
  // Status 1 and not 2: the command line itself was well formed, and what failed depends on the
  // controllers connected.
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.doc["status"], "failure");
  EXPECT_EQ(several.doc["controllers"], json::array());
  EXPECT_EQ(several.doc["changes"], nullptr);
  // The choices are part of a single error string, line breaks included, not separate entries.
  EXPECT_EQ(several.doc["errors"],
            json({"multiple compatible controllers connected; specify --device <N>:\n"
                  "  --device 1  Razer Wolverine V2 Chroma (USB path 1-2)\n"
                  "  --device 2  Razer Wolverine V2 Chroma (USB path 1-3)"}));
  EXPECT_EQ(fake.totalOpens(), 0);
}

// The document of a wrong command line says what its words asked for: the
// command word, --help or --version, and --dry-run.
TEST(JsonTest, UsageErrorsStillGiveADocumentAndKeepStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    // A json value rather than a string, so that null can be expected where no known command was
    // given. The name is the command's own, not the word typed: info is reported as inspect.
    json command;
    bool dryRun;
  } cases[] = {
      {{"--json", "--bogus"}, "unknown option \"--bogus\"", nullptr, false},
      {{"--bogus", "--json"}, "unknown option \"--bogus\"", nullptr, false},
      {{"--json=1"}, "--json accepts no value", nullptr, false},
      {{"rgb", "static", "zz", "--json"},
       "colour \"zz\" is invalid; expected six hexadecimal digits (RRGGBB)",
       "rgb",
       false},
      {{"--json", "--usb-path", "1-"},
       "invalid --usb-path \"1-\"; expected the bus number, \"-\" and the port numbers joined by "
       "\".\", such as 1-2 or 3-1.4",
       nullptr,
       false},
      {{"--json", "--all", "--device", "1", "rgb", "off"},
       "--all chooses every controller; give no --device or --usb-path",
       "rgb",
       false},
      {{"apply", "--dry-run", "/nonexistent/profile", "--json"},
       "read profile /nonexistent/profile: no such file or directory",
       "apply",
       true},
      {{"brightness", "256", "--dry-run", "--json"},
       "invalid brightness \"256\"; expected an integer from 0 to 255",
       "brightness",
       true},
      {{"info", "--dry-run", "--timeout", "0", "--json"},
       "invalid --timeout \"0\"; use a positive duration such as 1s or 500ms",
       "inspect",
       true},
      {{"list", "--dry-run", "--json"}, "--dry-run is not supported on list", "list", true},
      {{"unknown", "--json"},
       "unknown command \"unknown\"; use rgb, brightness, raw, apply, list or help",
       nullptr,
       false},
      {{"help", "unknown", "--json"},
       "unknown command \"unknown\"; use rgb, brightness, raw, apply, list or help",
       "help",
       false},
      {{"--version", "--dry-run", "--json"},
       "--version accepts no other arguments",
       "version",
       true},
      // A --dry-run that is the value of --timeout, or follows "--", is none.
      {{"rgb", "off", "--timeout", "--dry-run", "--json"},
       "invalid --timeout \"--dry-run\"; use a positive duration such as 1s or 500ms",
       "rgb",
       false},
      {{"rgb", "--json", "--", "off", "--dry-run"}, "rgb off accepts no colours", "rgb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    JsonRun o = runJson(c.args);
    EXPECT_EQ(o.status, 2);
    // Standard error has the report of the same line without --json.
    std::vector<std::string> human;
    // Only the exact word is dropped, so "--json=1" stays. That case leaves human equal to args,
    // and the comparison is skipped because it would set the same run against itself.
    std::copy_if(c.args.begin(), c.args.end(), std::back_inserter(human),
                 [](const std::string& word) { return word != "--json"; });
    if (human != c.args) {
      FakeAccess fake;
      StringWriter out;
      StringWriter err;
      (void)runWithAccess(human, out, err, fake.access());
      EXPECT_EQ(o.err, err.str());
    }
    // Only the start is compared, since standard error may break a long message over several
    // lines.
    EXPECT_TRUE(o.err.starts_with(std::string(kHeader) + "Error: ")) << o.err;
    EXPECT_EQ(o.doc["command"], c.command);
    EXPECT_EQ(o.doc["dry_run"], c.dryRun);
    EXPECT_EQ(o.doc["status"], "failure");
    // The document has the bare message, without "Error: ", the closing full stop or the hint
    // line.
    EXPECT_EQ(o.doc["errors"], json({c.message}));
  }
}

// --json is the option only where an option stands: after "--" it is an
// operand, after --device its value. Those lines get the human report.
TEST(JsonTest, AJsonWordThatIsNoOptionAsksForNoDocument) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"rgb", "off", "--", "--json"}, "rgb off accepts no colours"},
      {{"--device", "--json"}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"rgb", "off", "--led", "--json"},
       "invalid --led \"--json\"; expected 0..255 or 0x00..0xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Calls the front end directly, because runJson would fail the test for want of a document.
    FakeAccess fake;
    StringWriter out;
    StringWriter err;
    Status result = runWithAccess(c.args, out, err, fake.access());
    // The error is read next, which needs a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(exitCode(result.error()), 2);
    // Without a document, standard output stays empty; everything goes to standard error.
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), std::string(kHeader) + report(c.message));
  }
}

TEST(JsonTest, HelpAndVersionAreDocumentsToo) {
  JsonRun help = runJson({"help", "rgb", "--json"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.doc["command"], "help");
  // The help text is one string member. A single usage line is looked for, so other wording can
  // change without breaking this test.
  EXPECT_NE(help.doc["help"].get<std::string>().find("Usage: padlume rgb <MODE>"),
            std::string::npos);
  JsonRun version = runJson({"--version", "--json"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.doc["command"], "version");
  EXPECT_EQ(version.doc["padlume"], "0.1.0");
}

// A document that cannot be written is a failure of the run, reported as
// the human run reports a failed write.
TEST(JsonTest, AFailedDocumentWriteIsReported) {
  class FailingWriter final : public Writer {
   public:
    // Reports no bytes written and EPIPE for every call, as when the reader of a pipe has gone
    // away.
    WriteResult Write(std::string_view) override { return {0, Error::Errno(EPIPE)}; }
  } out;
  FakeAccess fake;
  // Standard error still works, so the report has somewhere to go.
  StringWriter err;
  // A dry run, so that the write is the only thing that can fail and no controller is needed.
  Status result = runWithAccess({"--dry-run", "--json"}, out, err, fake.access());
  ASSERT_FALSE(result);
  // The words were right, so this is status 1, and the report comes without the header.
  EXPECT_EQ(exitCode(result.error()), 1);
  EXPECT_EQ(err.str(), report("broken pipe"));
}

}  // namespace
}  // namespace padlume
