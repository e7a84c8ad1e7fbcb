// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the caller of a method may do what it asks, decided per call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <systemd/sd-bus.h>

namespace padlume::service {

enum class Verdict { Allowed, Refused, NeedsInteraction, Failed };

using VerdictHandler = std::function<void(Verdict verdict, const std::string& why)>;

// One question to polkit: an action and the details that rules may read
// ("usb_path", and for a raw request "command").
struct Question {
  const char* action = nullptr;
  std::vector<std::pair<std::string, std::string>> details;
};

class Authorizer {
 public:
  virtual ~Authorizer() = default;
  // Asks about the sender of `call`, whose user is `callerUid` where the
  // service has asked the bus for it already; `done` runs exactly once,
  // from the event loop, possibly before check returns (then the ticket is
  // 0), unless the check is cancelled first. The ticket names the check for
  // cancel().
  virtual uint64_t check(sd_bus_message* call, std::optional<uid_t> callerUid,
                         const Question& question, VerdictHandler done) = 0;
  // Gives up a check still waiting: its `done` never runs, and polkit is
  // told, so that it stops asking the user. Unknown tickets are ignored.
  virtual void cancel(uint64_t /*ticket*/) {}
  // Checks still waiting for an answer.
  virtual size_t pending() const { return 0; }
};

// polkit over the system bus, the caller as a system-bus-name subject; the
// user is asked (a password, a prompt) only when the call allows it, for at
// most `interactiveTimeout`; a check whose time runs out is cancelled at
// polkit and fails. Root, the service's own user, is allowed without
// asking unless `askForOwnUser` (for tests whose caller is the service's
// own user).
class PolkitAuthorizer final : public Authorizer {
 public:
  explicit PolkitAuthorizer(sd_bus* bus,
                            std::chrono::microseconds interactiveTimeout = std::chrono::minutes(5),
                            bool askForOwnUser = false);
  ~PolkitAuthorizer() override;
  PolkitAuthorizer(const PolkitAuthorizer&) = delete;
  PolkitAuthorizer& operator=(const PolkitAuthorizer&) = delete;

  uint64_t check(sd_bus_message* call, std::optional<uid_t> callerUid, const Question& question,
                 VerdictHandler done) override;
  void cancel(uint64_t ticket) override;
  size_t pending() const override { return checks_.size(); }

 private:
  struct Check {
    PolkitAuthorizer* owner = nullptr;
    uint64_t ticket = 0;
    VerdictHandler done;
    bool interactive = false;
    sd_bus_slot* slot = nullptr;
  };
  static int answered(sd_bus_message* reply, void* userdata, sd_bus_error* error);
  // Tells polkit to stop a check: its dialog closes.
  void cancelAtPolkit(uint64_t ticket);

  sd_bus* bus_;
  std::chrono::microseconds interactiveTimeout_;
  bool askForOwnUser_;
  uint64_t nextTicket_ = 1;
  std::map<uint64_t, Check> checks_;
};

// The cancellation id a check goes to polkit with.
std::string cancellationId(uint64_t ticket);

}  // namespace padlume::service
