// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app.h"
#include "base/standard_streams.h"
#include "base/writer.h"
#include "usb/signals.h"

namespace {

int runMain(int argc, char** argv) {
  // A closed pipe becomes a plain write failure instead of killing the
  // process, possibly while a controller is detached from its driver.
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  padlume::FdWriter out(1);
  padlume::FdWriter errOut(2);
  auto status = padlume::run(args, out, errOut);
  // An interrupted run has closed its controller by now; it ends by the same
  // signal so that shells and scripts see the usual status.
  if (int signal = padlume::usb::interruptedSignal(); signal != 0) {
    // Neither can fail for a valid signal number; if raising did, the exit
    // below still reports the failure.
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
  }
  if (!status) return padlume::exitCode(status.error());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  padlume::fillClosedStdinAndStderr();
  // The front end reports what a flow throws; this is for what is left
  // (the arguments' copy running out of memory), so that no exception ends
  // the process without unwinding.
  try {
    return runMain(argc, argv);
  } catch (...) {
    constexpr std::string_view kMessage = "Error: internal error.\n";
    (void)!::write(2, kMessage.data(), kMessage.size());
    return 1;
  }
}
