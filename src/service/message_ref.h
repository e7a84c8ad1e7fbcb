// SPDX-License-Identifier: GPL-3.0-or-later
// A counted reference to a bus message, so that a call can be answered
// after its handler has returned.
#pragma once

#include <utility>

#include <systemd/sd-bus.h>

namespace padlume::service {

class MessageRef {
 public:
  MessageRef() = default;
  explicit MessageRef(sd_bus_message* m) : m_(sd_bus_message_ref(m)) {}
  MessageRef(const MessageRef& other) : m_(sd_bus_message_ref(other.m_)) {}
  MessageRef(MessageRef&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
  MessageRef& operator=(const MessageRef& other) {
    if (this != &other) {
      sd_bus_message_unref(m_);
      m_ = sd_bus_message_ref(other.m_);
    }
    return *this;
  }
  MessageRef& operator=(MessageRef&& other) noexcept {
    std::swap(m_, other.m_);
    return *this;
  }
  ~MessageRef() { sd_bus_message_unref(m_); }

  sd_bus_message* get() const { return m_; }

 private:
  sd_bus_message* m_ = nullptr;
};

}  // namespace padlume::service
