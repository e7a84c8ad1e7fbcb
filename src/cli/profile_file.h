// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a profile without opening what is not one. Opening is itself an
// action for some files (a FIFO waits for a writer, a tape rewinds, a
// watchdog starts, a serial port resets its board), and apply often runs as
// root: the path is looked at through an O_PATH descriptor first and opened
// for reading only when it is a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/stat.h>

#include "base/error.h"

namespace padlume {

// The system calls the reading makes, shaped as the usb layer's kernel seam
// shapes them: each returns 0 or the error number and never retries EINTR.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual int open(const std::string& path, int flags, int& fd) = 0;
  virtual int close(int fd) = 0;
  virtual int fstat(int fd, struct stat& st) = 0;
  virtual int read(int fd, std::span<uint8_t> buffer, size_t& count) = 0;
};

// The bare system calls.
FileCalls& liveFileCalls();

// The file's bytes; "-" is standard input, whatever it is. Anything but a
// regular file (a directory, a FIFO, a device, a socket), an unreadable path
// or a file over kMaxProfileBytes is refused.
Result<std::string> readProfile(const std::string& path);
Result<std::string> readProfile(FileCalls& calls, const std::string& path);

}  // namespace padlume
