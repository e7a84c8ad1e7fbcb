// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/standard_streams.h"
#include <algorithm>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace padlume {
namespace {

bool isNullDevice(int fd) {
  struct stat st {};
  struct stat null {};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// Runs the start-up in a child with the given standard descriptors closed and
// reports, as the exit status, a bit per descriptor that is not as expected.
int startWithClosed(std::initializer_list<int> closed) {
  pid_t pid = fork();
  if (pid == 0) {
    // Start from three descriptors that are not the null device.
    int fds[2];
    if (pipe(fds) != 0) _exit(100);
    dup2(fds[0], 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    for (int fd : closed) close(fd);
    fillClosedStdinAndStderr();
    int wrong = 0;
    for (int fd : {0, 2}) {
      bool wasClosed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      if (wasClosed && !isNullDevice(fd)) wrong |= 1 << fd;
      if (!wasClosed && isNullDevice(fd)) wrong |= 1 << fd;
    }
    // A closed standard output stays closed, so its first write still fails.
    bool stdoutClosed = std::find(closed.begin(), closed.end(), 1) != closed.end();
    if (stdoutClosed && fcntl(1, F_GETFD) != -1) wrong |= 1 << 1;
    // The next descriptor opened (a controller's node) is none of the three.
    int next = open("/dev/null", O_RDONLY);
    if (next >= 0 && next <= 2 && !(stdoutClosed && next == 1)) wrong |= 1 << 3;
    _exit(wrong);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreamsTest, ClosedStdinAndStderrGetTheNullDevice) {
  const std::initializer_list<int> cases[] = {{}, {0}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const auto& closed : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "closed: " << ::testing::PrintToString(std::vector<int>(closed)));
    EXPECT_EQ(startWithClosed(closed), 0);
  }
}

}  // namespace
}  // namespace padlume
