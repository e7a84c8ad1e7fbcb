// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/writer.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace padlume {

namespace {

int waitWritable(int fd) {
  for (;;) {
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

WriteResult FdWriter::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A descriptor shared with a parent may have been left non-blocking:
      // wait until it takes bytes again rather than fail.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (int err = waitWritable(fd_); err != 0) return {done, Error::Errno(err)};
        continue;
      }
      return {done, Error::Errno(errno)};
    }
    if (n == 0) return {done, Error::New("short write")};
    done += static_cast<size_t>(n);
  }
  return {done, std::nullopt};
}

Status writeAll(Writer& writer, std::string_view bytes) {
  WriteResult result = writer.Write(bytes);
  if (result.err) return Fail(*result.err);
  if (result.count < bytes.size()) return Fail(Error::New("short write"));
  return {};
}

}  // namespace padlume
