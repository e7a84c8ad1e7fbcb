// SPDX-License-Identifier: GPL-3.0-or-later
#include "app.h"

#include <cerrno>
#include <exception>
#include <new>

#include "base/escape.h"
#include "cli/command_table.h"
#include "cli/help.h"
#include "cli/words_shown.h"
#include "flows/apply_flow.h"
#include "flows/device_selection.h"
#include "flows/inspect_flow.h"
#include "flows/list_flow.h"
#include "flows/live_access.h"
#include "flows/profile_file.h"
#include "flows/write_flow.h"
#include "output/human_presentation.h"
#include "output/journal_stream.h"
#include "output/json_presentation.h"

namespace padlume {

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

// What the document calls the command.
std::string_view jsonCommandName(CommandKind kind) {
  return kind == CommandKind::Inspect ? "inspect" : commandEntry(kind).word;
}

std::string_view jsonCommandName(const Command& cmd) {
  if (cmd.version) return "version";
  if (cmd.help) return "help";
  return jsonCommandName(cmd.name);
}

// A wrong command line's document names what its words show was asked.
std::optional<std::string_view> jsonCommandName(const WordsShown& shown) {
  if (shown.version) return "version";
  if (shown.help) return "help";
  if (shown.command) return jsonCommandName(*shown.command);
  return std::nullopt;
}

// Nothing of ours throws, but a library may (out of memory, a formatting
// error). Caught here, the exception has unwound the flow, whose closing of
// an open controller gave its driver back, and it is the run's failure.
Status executeGuarded(const Command& cmd, Report& p, Writer& errOut, const DeviceAccess& access) {
  try {
    return execute(cmd, p, errOut, access);
  } catch (const std::bad_alloc&) {
    return Fail(Error::Errno(ENOMEM));
  } catch (const std::exception& e) {
    return Fail(Error::Format("internal error: {}", e.what()));
  } catch (...) {
    return Fail(Error::New("internal error"));
  }
}

// The journal takes the report's lines alone: the title is left out where
// it would go to the journal's stream.
void printHeader(const Human& h) {
  if (!writesToJournal(*h.writer)) h.header();
}

// The run with --json: standard output carries one document and nothing
// else; standard error and the exit status are those of the human run.
Status runJSON(const Result<Command>& parsed, const WordsShown& shown, Writer& out, Writer& errOut,
               const DeviceAccess& access) {
  if (!parsed) {
    Human report = newHuman(errOut);
    printHeader(report);
    if (!report.err()) writeCLIError(errOut, parsed.error());
    JsonPresentation doc(kVersion, jsonCommandName(shown), shown.dryRun);
    (void)doc.write(out, parsed.error());
    return Fail(Error::CLI(parsed.error(), kUsageStatus));
  }
  JsonPresentation doc(kVersion, jsonCommandName(*parsed), parsed->run.dryRun);
  std::optional<Error> failure;
  if (parsed->help) {
    doc.help(helpTextFor(parsed->name));
  } else if (!parsed->version) {
    if (auto executed = executeGuarded(*parsed, doc, errOut, access); !executed) {
      failure = executed.error();
    }
  }
  Status written = doc.write(out, failure);
  if (!failure && !written) failure = written.error();
  if (failure) {
    writeCLIError(errOut, *failure);
    return Fail(Error::CLI(*failure, kFailureStatus));
  }
  return {};
}

}  // namespace

Status run(const std::vector<std::string>& args, Writer& out, Writer& errOut) {
  return runWithAccess(args, out, errOut, liveDeviceAccess(errOut));
}

namespace {

// What the flows' guard did not catch (the parser, the header, the JSON
// document itself) is reported here, so that no exception ends the process
// without unwinding.
Status reportException(Writer& errOut, const Error& err) {
  writeCLIError(errOut, err);
  return Fail(Error::CLI(err, kFailureStatus));
}

Status runFrontEnd(const std::vector<std::string>& args, Writer& out, Writer& errOut,
                   const DeviceAccess& access);

}  // namespace

Status runWithAccess(const std::vector<std::string>& args, Writer& out, Writer& errOut,
                     const DeviceAccess& access) {
  try {
    return runFrontEnd(args, out, errOut, access);
  } catch (const std::bad_alloc&) {
    return reportException(errOut, Error::Errno(ENOMEM));
  } catch (const std::exception& e) {
    return reportException(errOut, Error::Format("internal error: {}", e.what()));
  } catch (...) {
    return reportException(errOut, Error::New("internal error"));
  }
}

namespace {

// For a command that names a profile (apply, but not its help), the
// profile read and its lines parsed into the command, whose grammar read
// only the name.
Status readNamedProfile(Command& cmd, usb::Sys& files) {
  if (!cmd.namesProfile()) return {};
  const std::string text = TRY(readProfile(files, cmd.profilePath));
  return cmd.parseProfileText(text);
}

Status runFrontEnd(const std::vector<std::string>& args, Writer& out, Writer& errOut,
                   const DeviceAccess& access) {
  Result<Command> parsed = parseArgs(args);
  // A profile that cannot be read or parsed is as wrong as a wrong word.
  if (parsed) {
    if (Status read = readNamedProfile(*parsed, *access.files); !read) parsed = Fail(read.error());
  }
  // A wrong command line that asks for JSON also gets its document, so that
  // a script has one in every case.
  const WordsShown shown = wordsShown(args);
  if (parsed ? parsed->json : shown.json) return runJSON(parsed, shown, out, errOut, access);
  if (parsed && parsed->version) {
    auto written = writeAll(out, fmt::format("padlume {}\n", kVersion));
    if (!written) return Fail(Error::CLI(written.error(), kFailureStatus));
    return {};
  }
  Human h = newHuman(parsed ? out : errOut);
  int pendingStatus = parsed ? kFailureStatus : kUsageStatus;
  printHeader(h);
  if (h.err()) return Fail(Error::CLI(*h.err(), pendingStatus));
  if (!parsed) {
    writeCLIError(errOut, parsed.error());
    return Fail(Error::CLI(parsed.error(), kUsageStatus));
  }
  if (parsed->help) return printHumanHelp(out, parsed->name);
  HumanPresentation presentation(h);
  auto executed = executeGuarded(*parsed, presentation, errOut, access);
  if (!executed) {
    writeCLIError(errOut, executed.error());
    return Fail(Error::CLI(executed.error(), kFailureStatus));
  }
  return {};
}

}  // namespace

Status execute(const Command& cmd, Report& p, Writer& errOut, const DeviceAccess& access) {
  const ControllerChoice choice{cmd.deviceIndex, cmd.devicePath, cmd.usbPath, cmd.all};
  // Every kind has its case, which the compiler checks (-Wswitch).
  switch (cmd.name) {
    case CommandKind::Inspect: return runInspect(choice, cmd.run, p, errOut, access);
    case CommandKind::RGB:
    case CommandKind::Brightness:
    case CommandKind::Raw: return runOperation(cmd.operation, choice, cmd.run, p, errOut, access);
    case CommandKind::List: return runList(p, access);
    case CommandKind::Apply: return runApply(cmd.profile, choice, cmd.run, p, errOut, access);
  }
  return Fail(Error::Format("{} runs nothing", commandEntry(cmd.name).title()));
}

namespace {

// The report's lines: a joined error gives one or more per member, any other
// error exactly one, whatever its text holds. Text from outside (a device
// path, a product string) is escaped when it is printed, so it can neither
// break a line nor forge one.
void reportLines(const Error& err, std::vector<std::string>& lines) {
  if (err.Members().empty()) {
    lines.push_back(err.Message());
    return;
  }
  for (const Error& member : err.Members()) reportLines(member, lines);
}

// Where standard error is the journal's stream (a service's, such as the
// system's apply), each line of the report is one message of error priority,
// whole and without the terminal's "Error: " and hint: one journal line per
// failure, which a wrapped line would split.
void writeJournalError(Writer& errOut, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    (void)writeAll(errOut, fmt::format("{}{}\n", kJournalErrorPrefix, escapeHuman(line)));
  }
}

}  // namespace

void writeCLIError(Writer& errOut, const Error& err) {
  std::vector<std::string> lines;
  reportLines(err, lines);
  if (writesToJournal(errOut)) {
    writeJournalError(errOut, lines);
    return;
  }
  Human h = newHuman(errOut);
  if (lines.size() == 1) {
    h.line(kColourError, "Error: " + lines[0] + ".");
  } else {
    h.line(kColourError, "Error: " + lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
      (void)h.writer->Write(escapeHuman(lines[i]) + "\n");
    }
  }
  (void)writeAll(errOut, "Run \"padlume --help\" for commands.\n");
}

}  // namespace padlume
