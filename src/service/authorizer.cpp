// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/authorizer.h"

#include <cstdint>
#include <memory>

#include <fmt/format.h>

#include "base/error.h"

namespace padlume::service {

namespace {

constexpr uint32_t kAllowUserInteraction = 1;
// An interactive check lasts as long as the user takes to answer.
constexpr uint64_t kInteractiveTimeoutUsec = uint64_t{300} * 1000 * 1000;

std::string failure(int r, const sd_bus_error* error) {
  if (error != nullptr && sd_bus_error_is_set(error) != 0 && error->message != nullptr) {
    return fmt::format("polkit: {}", error->message);
  }
  return fmt::format("polkit: {}", errnoText(-r));
}

}  // namespace

struct PolkitAuthorizer::Check {
  PolkitAuthorizer* owner;
  VerdictHandler done;
  // The call allowed polkit to ask the user.
  bool interactive;
};

void PolkitAuthorizer::check(sd_bus_message* call, const char* action, const std::string& usbPath,
                             VerdictHandler done) {
  const char* sender = sd_bus_message_get_sender(call);
  if (sender == nullptr) {
    done(Verdict::Failed, "the call has no sender");
    return;
  }
  // A caller with the service's own user, root, may do everything the
  // service does, as systemd's services decide: polkit is not asked.
  if (sd_bus_query_sender_privilege(call, -1) > 0) {
    done(Verdict::Allowed, "");
    return;
  }
  const bool interactive = sd_bus_message_get_allow_interactive_authorization(call) > 0;
  sd_bus_message* request = nullptr;
  int r = sd_bus_message_new_method_call(
      bus_, &request, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
      "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
  if (r >= 0) {
    r = sd_bus_message_append(request, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                              sender, action, 1, "usb_path", usbPath.c_str(),
                              interactive ? kAllowUserInteraction : 0u, "");
  }
  if (r < 0) {
    sd_bus_message_unref(request);
    done(Verdict::Failed, failure(r, nullptr));
    return;
  }
  auto pendingCheck = std::make_unique<Check>(Check{this, std::move(done), interactive});
  r = sd_bus_call_async(bus_, nullptr, request, answered, pendingCheck.get(),
                        interactive ? kInteractiveTimeoutUsec : 0);
  sd_bus_message_unref(request);
  if (r < 0) {
    pendingCheck->done(Verdict::Failed, failure(r, nullptr));
    return;
  }
  ++pending_;
  // A floating call: sd-bus frees its slot once answered() has run, and
  // answered() frees the check.
  (void)pendingCheck.release();
}

int PolkitAuthorizer::answered(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  std::unique_ptr<Check> check(static_cast<Check*>(userdata));
  --check->owner->pending_;
  const sd_bus_error* failed = sd_bus_message_get_error(reply);
  if (failed != nullptr) {
    check->done(Verdict::Failed, failure(-sd_bus_message_get_errno(reply), failed));
    return 0;
  }
  int authorized = 0;
  int challenge = 0;
  int r = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
  if (r >= 0) r = sd_bus_message_read(reply, "bb", &authorized, &challenge);
  if (r < 0) {
    check->done(Verdict::Failed, failure(r, nullptr));
    return 0;
  }
  if (authorized != 0) {
    check->done(Verdict::Allowed, "");
  } else if (challenge != 0 && !check->interactive) {
    check->done(Verdict::NeedsInteraction, "");
  } else if (challenge != 0) {
    // Asking was allowed, yet polkit could not: no agent of the caller's
    // session (or process) took the request.
    check->done(Verdict::Refused, "no authentication agent asked for a password");
  } else {
    check->done(Verdict::Refused, "");
  }
  return 0;
}

}  // namespace padlume::service
