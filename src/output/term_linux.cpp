// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/term_linux.h"

#include <sys/ioctl.h>
#include <termios.h>

#include "output/human.h"

namespace padlume {

bool isTerminal(int fd) {
  // The C library's termios record is at least as large as the kernel's, so
  // the kernel never writes past it.
  struct termios attributes {};
  return ::ioctl(fd, TCGETS, &attributes) == 0;
}

int terminalWidth(int fd) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultWidth;
  return size.ws_col;
}

}  // namespace padlume
