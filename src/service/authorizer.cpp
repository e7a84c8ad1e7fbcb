// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/authorizer.h"

#include <cerrno>
#include <cstdint>

#include <unistd.h>

#include <fmt/format.h>

#include "base/error.h"

namespace padlume::service {

namespace {

// Asks polkit over sd-bus whether the sender of a bus call may perform an action, and reports the
// verdict through a handler. check either settles the matter at once or stores a pending entry in
// checks_ and sends an asynchronous request. answered later removes that entry and maps the reply
// to a verdict, while cancel drops it without one. The ticket identifies a check to the caller
// and, through cancellationId, to polkit.
constexpr uint32_t kAllowUserInteraction = 1;
constexpr const char* kPolkit = "org.freedesktop.PolicyKit1";
constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";

// r is a negative errno as sd-bus returns it, hence the sign change. The text of a bus error, when
// present, takes precedence.
std::string failure(int r, const sd_bus_error* error) {
  if (error != nullptr && sd_bus_error_is_set(error) != 0 && error->message != nullptr) {
    return fmt::format("polkit: {}", error->message);
  }
  return fmt::format("polkit: {}", errnoText(-r));
}

int appendQuestion(sd_bus_message* request, const char* sender, const Question& question,
                   bool interactive, uint64_t ticket) {
  // The first group is the subject: its kind, then a dictionary with one entry, "name", holding
  // the sender as a string variant. The append order must match the method's signature.
  int r = sd_bus_message_append(request, "(sa{sv})s", "system-bus-name", 1, "name", "s", sender,
                                question.action);
  // The array is opened even without details, because the signature requires it. Once r is
  // negative the remaining steps are skipped and the first error is returned.
  if (r >= 0) r = sd_bus_message_open_container(request, 'a', "{ss}");
  for (const auto& [key, value] : question.details) {
    if (r >= 0) r = sd_bus_message_append(request, "{ss}", key.c_str(), value.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(request);
  if (r >= 0) {
    r = sd_bus_message_append(request, "us", interactive ? kAllowUserInteraction : 0u,
                              cancellationId(ticket).c_str());
  }
  return r;
}

}  // namespace

// Depends on the ticket alone, so a cancellation can rebuild the same text: ticket 7 gives
// "padlume-7".
std::string cancellationId(uint64_t ticket) { return fmt::format("padlume-{}", ticket); }

PolkitAuthorizer::PolkitAuthorizer(sd_bus* bus, std::chrono::microseconds interactiveTimeout,
                                   bool askForOwnUser)
    : bus_(bus), interactiveTimeout_(interactiveTimeout), askForOwnUser_(askForOwnUser) {}

PolkitAuthorizer::~PolkitAuthorizer() {
  // Releasing the slots keeps answered from running with a destroyed owner. Handlers still pending
  // are not called.
  for (auto& [ticket, check] : checks_) sd_bus_slot_unref(check.slot);
}

// When the outcome is known at once, done runs before this returns 0, so callers must be ready for
// it to run inside the call. Otherwise the ticket is returned and done waits for answered.
uint64_t PolkitAuthorizer::check(sd_bus_message* call, std::optional<uid_t> callerUid,
                                 const Question& question, VerdictHandler done) {
  const char* sender = sd_bus_message_get_sender(call);
  if (sender == nullptr) {
    done(Verdict::Failed, "the call has no sender");
    return 0;
  }
  // A caller with the service's own user, root, may do everything the
  // service does, as systemd's services decide: polkit is not asked. A user
  // already known costs no second round trip to the bus.
  const bool ownUser =
      callerUid ? *callerUid == ::geteuid() : sd_bus_query_sender_privilege(call, -1) > 0;
  // A failed privilege query is negative and counts as another user, so the question still goes to
  // polkit.
  if (!askForOwnUser_ && ownUser) {
    done(Verdict::Allowed, "");
    return 0;
  }
  const bool interactive = sd_bus_message_get_allow_interactive_authorization(call) > 0;
  const uint64_t ticket = nextTicket_++;
  sd_bus_message* request = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &request, kPolkit, kAuthorityPath, kAuthority,
                                         "CheckAuthorization");
  if (r >= 0) r = appendQuestion(request, sender, question, interactive, ticket);
  if (r < 0) {
    sd_bus_message_unref(request);
    done(Verdict::Failed, failure(r, nullptr));
    return 0;
  }
  // sd-bus receives this entry's address as userdata, so it must stay in place until it is erased.
  Check& pendingCheck = checks_[ticket];
  pendingCheck = Check{this, ticket, std::move(done), interactive, nullptr};
  // Without interaction polkit answers at once: sd-bus's default time
  // limit is plenty.
  const auto timeout = interactive ? static_cast<uint64_t>(interactiveTimeout_.count()) : 0;
  r = sd_bus_call_async(bus_, &pendingCheck.slot, request, answered, &pendingCheck, timeout);
  sd_bus_message_unref(request);
  if (r < 0) {
    // Erasing the entry destroys its handler and leaves pendingCheck dangling, so the handler is
    // moved out first.
    VerdictHandler failed = std::move(pendingCheck.done);
    checks_.erase(ticket);
    failed(Verdict::Failed, failure(r, nullptr));
    return 0;
  }
  return ticket;
}

void PolkitAuthorizer::cancel(uint64_t ticket) {
  // A ticket already answered or cancelled is not found, and nothing happens.
  auto found = checks_.find(ticket);
  if (found == checks_.end()) return;
  // Dropping the slot drops the answer still to come.
  sd_bus_slot_unref(found->second.slot);
  checks_.erase(found);
  cancelAtPolkit(ticket);
}

void PolkitAuthorizer::cancelAtPolkit(uint64_t ticket) {
  // Best effort: a failure to build or send the message is ignored.
  sd_bus_message* request = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &request, kPolkit, kAuthorityPath, kAuthority,
                                         "CancelCheckAuthorization");
  if (r >= 0) r = sd_bus_message_append(request, "s", cancellationId(ticket).c_str());
  // Nothing waits for its answer, so it holds no reply slot at the bus.
  if (r >= 0) r = sd_bus_message_set_expect_reply(request, 0);
  if (r >= 0) (void)sd_bus_send(bus_, request, nullptr);
  sd_bus_message_unref(request);
}

int PolkitAuthorizer::answered(sd_bus_message* reply, void* userdata, sd_bus_error* /*error*/) {
  // Everything needed is copied or moved out before the erase, which invalidates pendingCheck. The
  // handler runs after that, when the check is no longer registered.
  auto* pendingCheck = static_cast<Check*>(userdata);
  PolkitAuthorizer* owner = pendingCheck->owner;
  const uint64_t ticket = pendingCheck->ticket;
  const bool interactive = pendingCheck->interactive;
  VerdictHandler done = std::move(pendingCheck->done);
  sd_bus_slot_unref(pendingCheck->slot);
  owner->checks_.erase(ticket);

  const sd_bus_error* failed = sd_bus_message_get_error(reply);
  if (failed != nullptr) {
    if (sd_bus_error_has_name(failed, SD_BUS_ERROR_TIMEOUT) != 0 ||
        sd_bus_error_has_name(failed, SD_BUS_ERROR_NO_REPLY) != 0) {
      // The user did not answer in time: polkit stops asking, too.
      owner->cancelAtPolkit(ticket);
      done(Verdict::Failed, "polkit: no answer in time");
      return 0;
    }
    // The reply's errno is positive, while failure expects a negative one.
    done(Verdict::Failed, failure(-sd_bus_message_get_errno(reply), failed));
    return 0;
  }
  // sd-bus stores a D-Bus boolean in an int, so these must not be bool.
  int authorized = 0;
  int challenge = 0;
  int r = sd_bus_message_enter_container(reply, 'r', "bba{ss}");
  if (r >= 0) r = sd_bus_message_read(reply, "bb", &authorized, &challenge);
  if (r < 0) {
    done(Verdict::Failed, failure(r, nullptr));
    return 0;
  }
  if (authorized != 0) {
    done(Verdict::Allowed, "");
  } else if (challenge != 0 && !interactive) {
    // Authentication could still grant this, but the call did not permit interaction.
    done(Verdict::NeedsInteraction, "");
  } else if (challenge != 0) {
    // Asking was allowed, yet polkit could not: no agent of the caller's
    // session (or process) took the request.
    done(Verdict::Refused, "no authentication agent asked for a password");
  } else {
    done(Verdict::Refused, "");
  }
  // Zero on every path: errors reach the handler, not sd-bus.
  return 0;
}

}  // namespace padlume::service
