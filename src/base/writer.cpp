// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/writer.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace padlume {

namespace {

// Signal masks are per thread, and so is the gate that lifts one: a
// controller open on one thread does not gate another thread's writes.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local BlockingCallGate* currentGate = nullptr;

long gated(const std::function<long()>& call, bool& stop) {
  stop = false;
  if (currentGate == nullptr) return call();
  return currentGate->run(call, stop);
}

int waitWritable(int fd) {
  for (;;) {
    pollfd entry{fd, POLLOUT, 0};
    bool stop = false;
    if (gated([&] { return static_cast<long>(::poll(&entry, 1, -1)); }, stop) >= 0) return 0;
    if (errno != EINTR || stop) return errno;
  }
}

}  // namespace

void setBlockingCallGate(BlockingCallGate* gate) { currentGate = gate; }

WriteResult FdWriter::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    bool stop = false;
    const long n = gated(
        [&] { return static_cast<long>(::write(fd_, bytes.data() + done, bytes.size() - done)); },
        stop);
    if (n < 0) {
      if (errno == EINTR && stop) return {done, Error::Errno(EINTR)};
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
    // A signal during a write that took part of the bytes: the rest could
    // block with nothing left to end it.
    if (stop && done < bytes.size()) return {done, Error::Errno(EINTR)};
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
