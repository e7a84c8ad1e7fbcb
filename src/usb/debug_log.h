// SPDX-License-Identifier: GPL-3.0-or-later
// The verbose log of the usb layer: one "[usb] " line per event on the debug
// writer; without one nothing is formatted or written.
#pragma once

#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/writer.h"

namespace padlume::usb {

class DebugLog {
 public:
  explicit DebugLog(Writer* sink) : sink_(sink) {}

  bool enabled() const { return sink_ != nullptr; }

  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    if (sink_ == nullptr) return;
    std::string line = "[usb] ";
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
    line += '\n';
    (void)sink_->Write(line);
  }

 private:
  Writer* sink_;
};

}  // namespace padlume::usb
