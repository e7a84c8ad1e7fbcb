// SPDX-License-Identifier: GPL-3.0-or-later
// Output writers: the real descriptor writer that writes every byte, and an
// in-memory writer for tests.
#pragma once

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

// Writes to a file descriptor, looping over partial writes and retrying
// EINTR; "short write" only when a write makes no progress without an error.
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
