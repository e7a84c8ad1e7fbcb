// SPDX-License-Identifier: GPL-3.0-or-later
// The built program run from outside, as a shell would run it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs the built program as a child process and checks its output, exit status and terminating
// signal. runPadlume connects the child's standard output and error to pipes, or leaves standard
// output closed or without a reader, then reads what arrives until end of file and reaps the
// child.
enum class Stdout { Pipe, Closed, BrokenPipe };

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
  int signal = 0;
};

std::string drain(int fd) {
  std::string data;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
  close(fd);
  return data;
}

ProcessResult runPadlume(std::vector<std::string> args, Stdout mode = Stdout::Pipe) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec drops the original pipe descriptors at execve, so the program keeps just the
  // copies made by dup2, which do not inherit the flag.
  EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
  // Closed before the fork, so the child inherits no read end either and its writes fail with
  // EPIPE.
  if (mode == Stdout::BrokenPipe) close(outPipe[0]);
  pid_t pid = fork();
  if (pid == 0) {
    if (mode == Stdout::Closed) {
      close(1);
    } else {
      dup2(outPipe[1], 1);
    }
    dup2(errPipe[1], 2);
    // Whatever the test runner does with SIGPIPE, the program starts with the default.
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> argv{const_cast<char*>(PADLUME_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {const_cast<char*>("TERM=xterm"), nullptr};
    execve(PADLUME_BINARY, argv.data(), envp);
    // Reached only when execve fails; _exit keeps the child from running the test runner's exit
    // handlers.
    _exit(127);
  }
  // While the parent holds a write end, drain would never see end of file and would block.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult run;
  if (mode != Stdout::BrokenPipe) run.out = drain(outPipe[0]);
  run.err = drain(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A process killed by a signal keeps status -1, and one that exits keeps signal 0, so the two
  // endings cannot be confused.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

TEST(BinaryTest, VersionAndExitStatuses) {
  ProcessResult version = runPadlume({"--version"});
  EXPECT_EQ(version.out, "padlume 0.1.0\n");
  EXPECT_EQ(version.status, 0);
  ProcessResult usage = runPadlume({"--bogus"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_NE(usage.err.find("Error: unknown option \"--bogus\".\n"), std::string::npos);
  ProcessResult dry = runPadlume({"rgb", "static", "FF00FF", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out.find('\x1b'), std::string::npos);  // a pipe gets no colour
}

TEST(BinaryTest, ClosedStandardOutputEndsWithStatus1AndNoOutput) {
  for (auto args : {std::vector<std::string>{"--dry-run"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args[0]);
    ProcessResult run = runPadlume(args, Stdout::Closed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
  }
}

// A reader that went away (`padlume ... | head -n 1`) is a write failure, not a
// death by SIGPIPE.
TEST(BinaryTest, BrokenPipeIsAPlainWriteFailure) {
  for (auto args : {std::vector<std::string>{"--dry-run"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args[0]);
    ProcessResult run = runPadlume(args, Stdout::BrokenPipe);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
