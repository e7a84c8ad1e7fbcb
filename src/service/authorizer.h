// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the caller of a method may do what it asks, decided per call.
#pragma once

#include <functional>
#include <string>

#include <systemd/sd-bus.h>

namespace padlume::service {

enum class Verdict { Allowed, Refused, NeedsInteraction, Failed };

using VerdictHandler = std::function<void(Verdict verdict, const std::string& why)>;

class Authorizer {
 public:
  virtual ~Authorizer() = default;
  // Asks about the sender of `call` for `action` on the controller or port
  // at usbPath (empty for the common profile); `done` runs exactly once,
  // from the event loop, possibly before check returns.
  virtual void check(sd_bus_message* call, const char* action, const std::string& usbPath,
                     VerdictHandler done) = 0;
  // Checks still waiting for an answer.
  virtual size_t pending() const = 0;
};

// polkit over the system bus, the caller as a system-bus-name subject; the
// user is asked (a password, a prompt) only when the call allows it. The
// USB path goes along as the detail "usb_path", which rules may read. Root
// is allowed without asking.
class PolkitAuthorizer final : public Authorizer {
 public:
  explicit PolkitAuthorizer(sd_bus* bus) : bus_(bus) {}
  void check(sd_bus_message* call, const char* action, const std::string& usbPath,
             VerdictHandler done) override;
  size_t pending() const override { return pending_; }

 private:
  struct Check;
  static int answered(sd_bus_message* reply, void* userdata, sd_bus_error* error);

  sd_bus* bus_;
  size_t pending_ = 0;
};

}  // namespace padlume::service
