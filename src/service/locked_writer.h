// SPDX-License-Identifier: GPL-3.0-or-later
// A writer that the loop and the device workers share: one write at a time,
// so that their journal lines never interleave.
#pragma once

#include <mutex>

#include "base/writer.h"

namespace padlume::service {

class LockedWriter final : public Writer {
 public:
  explicit LockedWriter(Writer& inner) : inner_(inner) {}
  WriteResult Write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    return inner_.Write(bytes);
  }
  int Fd() const override { return inner_.Fd(); }

 private:
  Writer& inner_;
  std::mutex mutex_;
};

}  // namespace padlume::service
