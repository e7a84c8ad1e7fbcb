// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a profile without opening what is not one. Opening is itself an
// action for some files (a FIFO waits for a writer, a tape rewinds, a
// watchdog starts, a serial port resets its board), and apply often runs as
// root: the path is looked at through an O_PATH descriptor first and opened
// for reading only when it is a regular file.
#pragma once

#include <string>

#include "base/error.h"
#include "usb/sys.h"

namespace padlume {

// The file's bytes, read through the kernel seam; "-" is standard input,
// whatever it is. Anything but a regular file (a directory, a FIFO, a
// device, a socket), an unreadable path or a file over kMaxProfileBytes is
// refused.
Result<std::string> readProfile(usb::Sys& sys, const std::string& path);

// A profile that is handed to any user who asks, by a program that reads as
// root: only what every user could read is read. A symbolic link is refused
// rather than followed, and so is a file that root does not own or that
// not every user may read, each with what it is.
Result<std::string> readSharedProfile(usb::Sys& sys, const std::string& path);

}  // namespace padlume
