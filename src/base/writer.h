// SPDX-License-Identifier: GPL-3.0-or-later
// Output writers: the real descriptor writer that writes every byte, and an
// in-memory writer for tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace padlume {

struct WriteResult {
  size_t count = 0;
  std::optional<Error> err;
};

class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult Write(std::string_view bytes) = 0;
  // The descriptor when this writer is an operating-system file, else -1.
  virtual int Fd() const { return -1; }
};

// Runs the system calls of FdWriter that may block. While a controller is
// open, the signals that would end the process are held; the usb layer then
// sets a gate that lets them through during each such call, so that a write
// that blocks (a terminal paused with Ctrl-S, a pipe whose reader stopped)
// still gives way to Ctrl-C.
class BlockingCallGate {
 public:
  virtual ~BlockingCallGate() = default;
  // Runs `call` (-1 with errno on failure) unless a signal arrives as the
  // gate opens. `stop` tells whether a signal arrived before or during the
  // call; the call then failed with EINTR, or was not made and -1 with
  // EINTR is returned.
  virtual long run(const std::function<long()>& call, bool& stop) = 0;
};

// The gate for every FdWriter of the calling thread; null for none.
void setBlockingCallGate(BlockingCallGate* gate);

// Writes to a file descriptor, looping over partial writes and retrying
// EINTR, except where the gate reports a signal; "short write" only when a
// write makes no progress without an error.
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  WriteResult Write(std::string_view bytes) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
};

class StringWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override {
    data_.append(bytes);
    return {bytes.size(), std::nullopt};
  }
  const std::string& str() const { return data_; }
  void clear() { data_.clear(); }

 private:
  std::string data_;
};

// One write of all the bytes; a count short of the length without an error
// becomes "short write".
Status writeAll(Writer& writer, std::string_view bytes);

}  // namespace padlume
