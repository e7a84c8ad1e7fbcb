// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/standard_streams.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace padlume {

void fillClosedStdinAndStderr() {
  for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: maybe this one, maybe a closed stdout.
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return;
    if (null != fd) {
      (void)::dup2(null, fd);
      (void)::close(null);
    }
  }
}

}  // namespace padlume
