// SPDX-License-Identifier: GPL-3.0-or-later
// The whole front end through runWithAccess: texts, streams and exit statuses.
#include "app.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/help.h"
#include "flows/front_end_run.h"

namespace padlume {
namespace {

namespace fs = std::filesystem;

using testing_support::FakeAccess;
using testing_support::kHeader;
using testing_support::Outcome;
using testing_support::runWith;

// Runs the command line front end against a fake device access and compares its text, stream by
// stream, and its exit status. Most tests give an argument list to runWith and check the Outcome;
// those that need a failing or journal-bound stream call runWithAccess or writeCLIError with their
// own writers. The expected reports share one header and this closing hint, so a change to either
// shows up in many tests at once. The journal tests also depend on an environment variable that
// their fixture sets and removes, and the dry-run tests pin the USB frames digit by digit.
constexpr std::string_view kReportEnd = "Run \"padlume --help\" for commands.\n";

// Stands for a closed stream: it accepts no byte and fails from the first write on.
class FailingWriter final : public Writer {
 public:
  WriteResult Write(std::string_view) override { return {0, Error::Errno(EBADF)}; }
};

// Adds the final period itself, so the caller passes the line without one. It fits only one-line
// errors short enough not to be wrapped; others are spelled out in their tests.
std::string report(std::string_view firstLine) {
  return std::string(kHeader) + "Error: " + std::string(firstLine) + ".\n" +
         std::string(kReportEnd);
}

TEST(AppTest, VersionAloneHasNoHeader) {
  Outcome o = runWith({"--version"});
  EXPECT_EQ(o.out, "padlume 0.1.0\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.status, 0);
}

TEST(AppTest, CommandLineErrorsGoToStandardErrorWithStatus2) {
  Outcome o = runWith({"--version", "--verbose"});
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, report("--version accepts no other arguments"));
  EXPECT_EQ(o.status, 2);

  // The help request comes first, yet the bad option still wins: --help does not hide a mistake in
  // the options.
  Outcome unknown = runWith({"--help", "--bogus"});
  EXPECT_EQ(unknown.err, report("unknown option \"--bogus\""));
  EXPECT_EQ(unknown.status, 2);

  // A mode name used as a command gets a hint at the right spelling, which is why this message
  // differs from that of a wholly unknown word.
  Outcome mode = runWith({"static", "--help"});
  EXPECT_EQ(mode.err, report("unknown command \"static\"; use \"padlume rgb static ...\""));
  EXPECT_EQ(mode.status, 2);
}

// A suggestion is the report's second line, after a first line that has
// no period of its own.
TEST(AppTest, ANearColourNameIsSuggestedOnTheSecondLine) {
  Outcome o = runWith({"rgb", "static", "rde"});
  EXPECT_EQ(o.out, "");
  // Written out because report() would put a period after the suggestion, and neither line takes
  // one here.
  EXPECT_EQ(o.err, std::string(kHeader) +
                       "Error: colour \"rde\" is invalid; expected six hexadecimal digits "
                       "(RRGGBB)\ndid you mean \"red\"?\n" +
                       std::string(kReportEnd));
  EXPECT_EQ(o.status, 2);
}

// After the parse a name is its six digits and a percentage its level: the
// same dry run, the same document, byte for byte.
TEST(AppTest, NamesAndPercentagesRunAsTheirDigitsAndLevels) {
  // The pairs also show that colour names ignore case, and that a percentage is rounded to the
  // nearest level: 50% of 255 is 127.5, which gives 128.
  struct Case {
    std::vector<std::string> written;
    std::vector<std::string> same;
  } cases[] = {
      {{"rgb", "segments", "red", "Blue"}, {"rgb", "segments", "FF0000", "0000FF"}},
      {{"rgb", "static", "REBECCAPURPLE"}, {"rgb", "static", "663399"}},
      {{"rgb", "breathe", "lime", "fuchsia"}, {"rgb", "breathe", "00FF00", "FF00FF"}},
      {{"brightness", "50%"}, {"brightness", "128"}},
      {{"brightness", "0%", "--led", "1"}, {"brightness", "0", "--led", "1"}},
  };
  for (const auto& c : cases) {
    for (std::string_view presentation : {"--dry-run", "--json"}) {
      SCOPED_TRACE(testing::PrintToString(c.written) + " " + std::string(presentation));
      // Copies, because each presentation adds its own options and the second round must not
      // inherit those of the first.
      std::vector<std::string> written = c.written;
      std::vector<std::string> same = c.same;
      written.emplace_back(presentation);
      same.emplace_back(presentation);
      // JSON alone would be a real run, so --dry-run is added to keep this round off the USB as
      // well.
      if (presentation == "--json") {
        written.emplace_back("--dry-run");
        same.emplace_back("--dry-run");
      }
      Outcome a = runWith(written);
      Outcome b = runWith(same);
      EXPECT_EQ(a.out, b.out);
      EXPECT_EQ(a.err, b.err);
      // Two runs that failed in the same way would also have equal texts, so success is checked on
      // its own.
      EXPECT_EQ(a.status, 0);
      EXPECT_EQ(b.status, 0);
    }
  }
}

TEST(AppTest, HelpPrintsHeaderAndTheChosenText) {
  using enum CommandKind;
  // Covers the spellings of a help request and the text each one selects. Without a command the
  // inspection text is chosen, and a wrong word after a known command, as in "rgb bogus --help" or
  // "help raw zz", does not stop the help from being printed.
  struct Case {
    std::vector<std::string> args;
    CommandKind kind;
  } cases[] = {
      {{"--help"}, Inspect},
      {{"-h"}, Inspect},
      {{"info", "--help"}, Inspect},
      {{"--led", "5", "--help"}, Inspect},
      {{"rgb", "--help"}, RGB},
      {{"--help", "rgb"}, RGB},
      {{"rgb", "bogus", "--help"}, RGB},
      {{"brightness", "-h"}, Brightness},
      {{"raw", "--help"}, Raw},
      {{"help"}, Inspect},
      {{"help", "info"}, Inspect},
      {{"help", "rgb"}, RGB},
      {{"help", "raw", "zz"}, Raw},
      {{"list", "--help"}, List},
      {{"help", "list"}, List},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome o = runWith(c.args);
    EXPECT_EQ(o.out, std::string(kHeader) + std::string(helpTextFor(c.kind)));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

// "help WORD" fails as "WORD --help" does.
TEST(AppTest, HelpOfAnUnknownWordIsTheSameUsageError) {
  // "RGB" is in the list because command words, unlike colour names, are matched by exact case.
  for (std::string word : {"static", "bogus", "RGB"}) {
    SCOPED_TRACE(word);
    Outcome help = runWith({"help", word});
    Outcome flag = runWith({word, "--help"});
    EXPECT_EQ(help.status, 2);
    // Comparing the two runs with each other keeps the wording out of this test; only their
    // agreement matters.
    EXPECT_EQ(help.err, flag.err);
    EXPECT_EQ(help.out, "");
  }
}

TEST(AppTest, HelpTextsHaveTheirLineCountsAndColumns) {
  using enum CommandKind;
  // The column is counted from 1 and is where an option's description starts.
  struct Case {
    CommandKind kind;
    size_t lines;
    size_t column;
  } cases[] = {{Inspect, 40, 33}, {RGB, 32, 29}, {Brightness, 22, 29}, {Raw, 20, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    std::string_view text = helpTextFor(c.kind);
    // Counts newlines, so the last line is included only if it is terminated.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(c.lines));
    // Each text has to finish with a complete line; these are the endings accepted among the four
    // texts.
    EXPECT_TRUE(text.ends_with(".\n") || text.ends_with("off\n") || text.ends_with("255\n") ||
                text.ends_with("--verbose\n"));
    // "  --timeout DURATION" is 20 characters long. For column 33 the padding is 33 - 1 - 20 = 12
    // spaces, so the description begins at the 33rd character; for column 29 it is 8.
    EXPECT_NE(text.find(std::string("  --timeout DURATION") + std::string(c.column - 1 - 20, ' ') +
                        "USB transfer timeout"),
              std::string_view::npos);
  }
}

// A joined error prints a line per member; text from outside is escaped
// where it is printed, so a newline in it can neither break nor forge a line.
TEST(AppTest, MultiLineErrorsPrintTheRestAloneAndEscaped) {
  StringWriter err;
  // The escape character becomes visible text, so it cannot colour the terminal. An error of
  // several lines gets no closing period, unlike the single one below.
  writeCLIError(err, Error::Join({Error::New("first line"), Error::New("second \x1b[31m line"),
                                  Error::New("third")}));
  EXPECT_EQ(err.str(),
            "Error: first line\nsecond \\x1b[31m line\nthird\n" + std::string(kReportEnd));
  // The writer accumulates, so it is emptied before each new report.
  err.clear();
  writeCLIError(err, Error::New("one \t line"));
  EXPECT_EQ(err.str(), "Error: one \\t line.\n" + std::string(kReportEnd));
  err.clear();
  // The newline inside the first member is printed as a backslash and an n: two members give two
  // lines, whatever their text holds.
  writeCLIError(err, Error::Join({Error::New("open /dev/x\nError: forged: no such file"),
                                  Error::New("second")}));
  EXPECT_EQ(err.str(),
            "Error: open /dev/x\\nError: forged: no such file\nsecond\n" + std::string(kReportEnd));
  err.clear();
  // An embedded newline does not turn a single error into a multi-line one either, so it still
  // gets its period.
  writeCLIError(err, Error::New("read busnum for /sys/1-2\nError: forged: bad"));
  EXPECT_EQ(err.str(),
            "Error: read busnum for /sys/1-2\\nError: forged: bad.\n" + std::string(kReportEnd));
}

// systemd names the journal's stream that a service's standard error goes
// to in JOURNAL_STREAM; a socket pair stands for it here, and another for a
// descriptor that a program started by the service got in its place.
class JournalStreamTest : public ::testing::Test {
 protected:
  // An ASSERT leaves this function at once, and googletest then skips the test body but still runs
  // TearDown.
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, journal_), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other_), 0);
    struct stat st {};
    // The variable identifies a stream by device and inode. Each end of a pair has an inode of its
    // own, so the end that the run writes to must be the one examined.
    ASSERT_EQ(::fstat(journal_[0], &st), 0);
    ::setenv("JOURNAL_STREAM", fmt::format("{}:{}", st.st_dev, st.st_ino).c_str(), 1);
    // The process id keeps parallel test runs from sharing a file, and the long name makes the
    // error line so wide that any wrapping would show.
    profile_ = fs::temp_directory_path() /
               fmt::format("padlume-journal-test-{}-a-name-long-enough-to-wrap.profile", getpid());
    std::ofstream(profile_) << "rgb static FF00FF\nrgb sparkle 12\n";
  }
  // The environment belongs to the whole process, so a variable left behind would reach later
  // tests. After a SetUp that stopped early, descriptors still at -1 only make close fail with
  // EBADF.
  void TearDown() override {
    ::unsetenv("JOURNAL_STREAM");
    for (int fd : {journal_[0], journal_[1], other_[0], other_[1]}) ::close(fd);
    fs::remove(profile_);
  }

  // What was written to one end of a pair so far, read at the other.
  static std::string received(const int (&pair)[2]) {
    std::string bytes;
    char buffer[4096];
    // The writing end stays open, so a blocking read would hang once the data ran out;
    // MSG_DONTWAIT returns -1 instead and ends the loop. Reading also drains the pair, so the next
    // call sees only what was written since.
    for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  // The results of one run, with the journal's text in place of standard error. When standard
  // output goes to the journal too, its text is found there and `out` stays empty.
  struct Run {
    std::string out;
    std::string journal;
    int status;
  };
  // The run with standard error (or with standard output too) on the
  // journal's stream.
  Run run(const std::vector<std::string>& args, bool outToJournal = false) {
    // No controller is added, so a command that gets as far as looking for one fails with "not
    // found".
    FakeAccess fake;
    StringWriter out;
    FdWriter journalWriter(journal_[0]);
    // The cast gives both branches the common type Writer, which the conditional operator needs.
    // Nothing reads the other end until the run returns, so its output must fit in the socket's
    // buffer.
    Status result = runWithAccess(args, outToJournal ? static_cast<Writer&>(journalWriter) : out,
                                  journalWriter, fake.access());
    // A successful Status has no error to ask for a code, hence the separate 0.
    return {out.str(), received(journal_), result ? 0 : exitCode(result.error())};
  }

  // In both pairs index 0 is the end written to and index 1 the end read from.
  int journal_[2] = {-1, -1};
  int other_[2] = {-1, -1};
  fs::path profile_;
};

// Each failure is one line of error priority, whole: no title, no "Error: ",
// no hint, no wrapping.
TEST_F(JournalStreamTest, TheReportIsOneErrorLinePerFailure) {
  // "<3>" is the prefix by which the journal takes a line's priority, 3 being an error.
  Run unknown = run({"--bogus"});
  EXPECT_EQ(unknown.journal, "<3>unknown option \"--bogus\"\n");
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.status, 2);

  // The profile is rejected before any device matters, so the status is 2, as for a bad command
  // line, although no controller exists at this path.
  Run profile = run({"apply", "--usb-path", "1-1", profile_.string()});
  EXPECT_EQ(profile.journal, fmt::format("<3>{}:2: unknown RGB mode \"sparkle\"; use static, "
                                         "segments, breathe, spectrum or off\n",
                                         profile_.string()));
  EXPECT_EQ(profile.status, 2);

  // A suggestion is a line of its own.
  Run near = run({"rgb", "static", "rde"});
  // The journal treats each line as a separate entry, so the suggestion needs a prefix of its own.
  EXPECT_EQ(near.journal,
            "<3>colour \"rde\" is invalid; expected six hexadecimal digits (RRGGBB)\n"
            "<3>did you mean \"red\"?\n");
  EXPECT_EQ(near.status, 2);

  // A failure while running: the title stays on standard output.
  Run missing = run({"rgb", "static", "FF00FF"});
  // The command line was valid and the failure came while running: status 1 instead of 2.
  EXPECT_EQ(missing.journal, "<3>no compatible Razer Wolverine V2 Chroma (1532:0a2e) found\n");
  EXPECT_EQ(missing.out, std::string(testing_support::kHeader));
  EXPECT_EQ(missing.status, 1);

  // Called directly, without runWithAccess, to show that the choice of format depends on the
  // writer's own stream. Escaping applies here as well.
  FdWriter journalWriter(journal_[0]);
  writeCLIError(journalWriter, Error::Join({Error::New("first"), Error::New("second \x1b line")}));
  EXPECT_EQ(received(journal_), "<3>first\n<3>second \\x1b line\n");
}

// A service's own output on the journal gets no title either.
TEST_F(JournalStreamTest, OutputToTheJournalHasNoTitle) {
  Run dry = run({"brightness", "128", "--dry-run"}, true);
  // A search from the end limited to position 0 matches only at the very start, so a title before
  // this line would fail the test.
  EXPECT_EQ(dry.journal.rfind("Dry run (no USB access)\n", 0), 0) << dry.journal;
  EXPECT_EQ(dry.status, 0);
}

// The variable is inherited by what the service starts: a descriptor that
// is not the stream it names gets the terminal's report, byte for byte.
TEST_F(JournalStreamTest, AnyOtherStreamGetsTheReportAsEver) {
  // The variable is still set here, and the same arguments run twice: once through the plain
  // helper as the reference, once with standard output on the second pair.
  const std::vector<std::string> args = {"apply", "--usb-path", "1-1", profile_.string()};
  Outcome plain = testing_support::runWith(args);
  FakeAccess fake;
  // This is a socket too, but its inode is not the one in the variable, so being a socket must not
  // be enough to count as the journal.
  FdWriter out(other_[0]);
  StringWriter err;
  Status result = runWithAccess(args, out, err, fake.access());
  EXPECT_EQ(received(other_), plain.out);
  EXPECT_EQ(err.str(), plain.err);
  // Equality alone would also hold if both runs used the journal's format; this rules that out.
  EXPECT_EQ(plain.err.rfind(std::string(testing_support::kHeader) + "Error: ", 0), 0) << plain.err;
  EXPECT_EQ(exitCode(result.error()), 2);
}

TEST(AppTest, ReportWrapsItsFirstLineToTheWidth) {
  StringWriter err;
  // After "Error: aaaa " the word would reach column 102, so the line breaks before it. The word
  // itself is longer than the space left but is not split, and the closing period follows it
  // directly.
  std::string longWord(90, 'x');
  writeCLIError(err, Error::New("aaaa " + longWord));
  EXPECT_EQ(err.str(), "Error: aaaa\n" + longWord + ".\n" + std::string(kReportEnd));
}

// An exception from deep down (out of memory, a formatting error) while a
// controller is open unwinds the flow, which closes the controller and so
// gives its driver back; the run reports it like any failure.
TEST(AppTest, AnExceptionWhileAControllerIsOpenStillClosesIt) {
  // The fake controller calls `thrower` in place of an exchange. The three cases differ in what
  // the report can say: a failed allocation gets a fixed text, a standard exception adds its own
  // message, and a thrown int carries none.
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::string want;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "cannot allocate memory"},
      {"a library's error", [] { throw std::runtime_error("bad format"); },
       "internal error: bad format"},
      {"anything else", [] { throw 42; }, "internal error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each case, so that the counts checked at the end start from zero.
    FakeAccess fake;
    fake.add("1-2", "/dev/bus/usb/001/005").throwOnExchange = c.thrower;
    // A lighting change, a plain inspection and a JSON run, so that the exception passes through
    // three different flows.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"rgb", "off"}, {}, {"brightness", "9", "--json"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      Outcome o = runWith(args, fake);
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find("Error: " + c.want + ".\n"), std::string::npos) << o.err;
      // With --json the document still comes, with the failure in it.
      if (args.size() == 3) {
        EXPECT_NE(o.out.find("\"" + c.want + "\""), std::string::npos) << o.out;
      }
    }
    // One open for each of the three command lines, and a close for each open: no run may leave
    // the controller held.
    EXPECT_EQ(fake.controllers["/dev/bus/usb/001/005"].opens, 3);
    EXPECT_EQ(fake.controllers["/dev/bus/usb/001/005"].closes, 3);
  }
}

TEST(AppTest, ClosedStandardOutputGivesStatus1AndNoOutput) {
  FakeAccess fake;
  // A controller that answers properly is present, so a run that carried on after the failed write
  // would have something to open.
  fake.add("1-2", "/dev/bus/usb/001/005").answers =
      testing_support::inspectionAnswers("Razer Wolverine V2 Chroma", "ABC", {1, 2, 3, 4}, 1);
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"rgb", "off"}, {"--help"}, {"--version"}, {"--dry-run"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    FailingWriter out;
    StringWriter err;
    Status result = runWithAccess(args, out, err, fake.access());
    ASSERT_FALSE(result);
    EXPECT_EQ(exitCode(result.error()), 1);
    // With its output gone, the run only returns the failure and writes no report about it.
    EXPECT_EQ(err.str(), "");
  }
  // Even "rgb off" must stop at the failed write, before the controller is opened or changed.
  EXPECT_EQ(fake.totalOpens(), 0);
}

// Here standard error is the stream that fails. The usage mistake decides the status, and the
// failure to print it must not turn 2 into 1.
TEST(AppTest, HeaderFailureOnABadCommandLineKeepsStatus2) {
  FakeAccess fake;
  StringWriter out;
  FailingWriter err;
  Status result = runWithAccess({"--bogus"}, out, err, fake.access());
  ASSERT_FALSE(result);
  EXPECT_EQ(exitCode(result.error()), 2);
  EXPECT_EQ(out.str(), "");
}

TEST(AppTest, FailedHelpWriteIsAPlainErrorWithStatus1) {
  // The header fits, the help text does not.
  class OneWriteThenFail final : public Writer {
   public:
    // Accepts the first write whole and fails the rest with EPIPE. This relies on the header going
    // out in a single write.
    WriteResult Write(std::string_view bytes) override {
      if (writes_++ == 0) return {bytes.size(), std::nullopt};
      return {0, Error::Errno(EPIPE)};
    }

   private:
    int writes_ = 0;
  };
  FakeAccess fake;
  OneWriteThenFail out;
  StringWriter err;
  Status result = runWithAccess({"--help"}, out, err, fake.access());
  ASSERT_FALSE(result);
  // The error carries no exit code of its own, and exitCode turns that 0 into 1, so a failed write
  // cannot pass for success.
  EXPECT_EQ(result.error().Code(), 0);
  EXPECT_EQ(exitCode(result.error()), 1);
  EXPECT_EQ(result.error().Message(), "broken pipe");
  EXPECT_EQ(err.str(), "");
}

TEST(DryRunTest, SegmentsPrintsChangesAndBothFrames) {
  // The colours are given in upper and lower case and both print in upper case; in the second
  // frame they appear as ff0000 and 0000ff, left before right.
  Outcome o = runWith({"rgb", "segments", "FF0000", "0000ff", "--dry-run"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "Dry run (no USB access)\n"
                       "Changes:\n"
                       "  mode: segments\n"
                       "  left: #FF0000\n"
                       "  right: #0000FF\n"
                       "  TX 1       custom-frame mode: "
                       "0f00013c001f0000000c0f020000080000000000000000000000000000000000"
                       "0000000000000000000000000000000000000000000000000000000000000900\n"
                       "  TX 2       segments #FF0000 #0000FF: "
                       "0f00023c001f0000000b0f030000000001ff00000000ff000000000000000000"
                       "0000000000000000000000000000000000000000000000000000000000000600\n"
                       "No USB frames sent.\n");
}

TEST(DryRunTest, BrightnessAndRawPrintTheirSummaries) {
  // 128 of 255 is 50.2%, shown as 50%, and the level appears in the frame as the hexadecimal byte
  // 80.
  Outcome b = runWith({"brightness", "128", "--dry-run"});
  EXPECT_EQ(b.out, std::string(kHeader) +
                       "Dry run (no USB access)\n"
                       "Changes:\n"
                       "  brightness: 128/255 (50%)\n"
                       "  TX 1       brightness 128: "
                       "0f00013c001f000000030f040105800000000000000000000000000000000000"
                       "0000000000000000000000000000000000000000000000000000000000008c00\n"
                       "No USB frames sent.\n");
  Outcome r = runWith({"raw", "00", "87", "00000000", "--dry-run"});
  // Only the start of the frame is compared: the argument count, class and command from the
  // summary line recur in it as 04, 00 and 87.
  EXPECT_NE(r.out.find("  command: class=0x00 cmd=0x87 (4 arg bytes)\n"
                       "  TX 1       raw 0x00 0x87: 0f00013c001f0000000400870000"),
            std::string::npos);
  EXPECT_EQ(r.status, 0);
}

TEST(DryRunTest, InspectionPrintsTheFiveQueriesWithoutTouchingDevices) {
  // Neither 7 nor /dev/null has to be a controller: a dry run accepts the selection without
  // opening it, so all three command lines print the same text.
  for (std::vector<std::string> args : {std::vector<std::string>{"--dry-run"},
                                        {"--dry-run", "--device", "7"},
                                        {"info", "--dry-run", "--device", "/dev/null"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Outcome o = runWith(args);
    EXPECT_EQ(o.status, 0);
    // Each frame is 64 bytes, or 128 digits: 24 at the start, 100 zeros and 4 at the end. The
    // second name chunk has 7 more digits before its zeros, hence 93 there.
    EXPECT_EQ(o.out, std::string(kHeader) +
                         "Dry run (no USB access)\n"
                         "  TX 1       firmware: 0f00013c001f000000040087" +
                         std::string(100, '0') +
                         "8300\n"
                         "  TX 2       serial: 0f00023c001f000000160082" +
                         std::string(100, '0') +
                         "9400\n"
                         "  TX 3       name chunk 0: 0f00033c001f0000002d00b4" +
                         std::string(100, '0') +
                         "9900\n"
                         "  TX 4       name chunk 1: 0f00043c001f0000002d00b40000280" +
                         std::string(93, '0') +
                         "b100\n"
                         "  TX 5       active profile: 0f00053c001f000000010584" +
                         std::string(100, '0') +
                         "8000\n"
                         "No USB frames sent.\n");
  }
}

}  // namespace
}  // namespace padlume
