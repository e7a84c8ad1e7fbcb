// SPDX-License-Identifier: GPL-3.0-or-later
// The polkit authorizer against a stand-in for polkitd on a private bus:
// the stand-in takes polkit's name and answers CheckAuthorization as the
// test says, or holds the answer as polkitd does while it asks the user.
// It shows what the authorizer sends (the subject, the action, the details,
// the flags, the cancellation id) and that it cancels a check it gives up.
// The guest's suite runs the service against polkitd itself.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "core/bus_names.h"
#include "service/authorizer.h"
#include "service/private_bus.h"

namespace padlume::service {
namespace {

using testing_support::PrivateBus;

// What polkitd would be: CheckAuthorization answered at once (allowed or
// not, a challenge or not) or held until cancelled.
class StandInPolkit {
 public:
  struct Asked {
    std::string subjectKind;
    std::string action;
    std::map<std::string, std::string> details;
    uint32_t flags = 0;
    std::string cancellationId;
  };

  bool start(const PrivateBus& bus) {
    bus_ = bus.connect();
    if (bus_ == nullptr) return false;
    return sd_bus_add_object_vtable(bus_, &slot_, "/org/freedesktop/PolicyKit1/Authority",
                                    "org.freedesktop.PolicyKit1.Authority", kVtable, this) >= 0 &&
           sd_bus_request_name(bus_, "org.freedesktop.PolicyKit1", 0) >= 0;
  }
  ~StandInPolkit() {
    for (auto& [id, call] : held) sd_bus_message_unref(call);
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
  }
  sd_bus* bus() const { return bus_; }

  bool hold = false;
  bool authorized = true;
  std::vector<Asked> asked;
  std::map<std::string, sd_bus_message*> held;  // by cancellation id
  std::vector<std::string> cancelled;

 private:
  static int check(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<StandInPolkit*>(userdata);
    Asked& a = self->asked.emplace_back();
    const char* kind = nullptr;
    const char* action = nullptr;
    const char* id = nullptr;
    int r = sd_bus_message_enter_container(m, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_read(m, "s", &kind);
    if (r >= 0) r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_read(m, "s", &action);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{ss}");
    while (r >= 0) {
      const char* key = nullptr;
      const char* value = nullptr;
      r = sd_bus_message_read(m, "{ss}", &key, &value);
      if (r <= 0) break;
      a.details[key] = value;
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_read(m, "us", &a.flags, &id);
    if (r < 0) return r;
    a.subjectKind = kind;
    a.action = action;
    a.cancellationId = id;
    if (self->hold) {
      self->held[id] = sd_bus_message_ref(m);
      return 1;
    }
    return sd_bus_reply_method_return(m, "(bba{ss})", self->authorized, !self->authorized, 0);
  }
  // polkitd answers a cancelled check with its own error.
  static int cancel(sd_bus_message* m, void* userdata, sd_bus_error* /*error*/) {
    auto* self = static_cast<StandInPolkit*>(userdata);
    const char* id = nullptr;
    int r = sd_bus_message_read(m, "s", &id);
    if (r < 0) return r;
    self->cancelled.emplace_back(id);
    if (auto found = self->held.find(id); found != self->held.end()) {
      (void)sd_bus_reply_method_errorf(found->second, "org.freedesktop.PolicyKit1.Error.Cancelled",
                                       "cancelled");
      sd_bus_message_unref(found->second);
      self->held.erase(found);
    }
    return sd_bus_reply_method_return(m, "");
  }

  // NOLINTBEGIN(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays): sd-bus's table
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("CheckAuthorization", "(sa{sv})sa{ss}us", "(bba{ss})", check, 0),
      SD_BUS_METHOD("CancelCheckAuthorization", "s", "", cancel, 0), SD_BUS_VTABLE_END};
  // NOLINTEND(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays)

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
};

class PolkitAuthorizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(polkit_.start(bus_));
    service_ = bus_.connect();
    caller_ = bus_.connect();
    ASSERT_NE(service_, nullptr);
    ASSERT_NE(caller_, nullptr);
    // The service's side: every call to it is kept, to be asked about.
    ASSERT_GE(sd_bus_add_fallback(
                  service_, &slot_, "/",
                  [](sd_bus_message* m, void* data, sd_bus_error* /*error*/) {
                    static_cast<PolkitAuthorizerTest*>(data)->call_ = sd_bus_message_ref(m);
                    return 1;
                  },
                  this),
              0);
  }
  void TearDown() override {
    authorizer_.reset();
    sd_bus_message_unref(call_);
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(caller_);
    sd_bus_flush_close_unref(service_);
  }

  // Runs every connection until `done` holds, at most a minute.
  bool runUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<sd_bus*> buses{polkit_.bus(), service_, caller_};
    while (!done()) {
      bool any = false;
      for (sd_bus* bus : buses) {
        while (sd_bus_process(bus, nullptr) > 0) any = true;
      }
      if (done()) break;
      if (std::chrono::steady_clock::now() >= until) return false;
      if (!any) {
        std::vector<pollfd> fds;
        for (sd_bus* bus : buses) {
          fds.push_back({sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0});
        }
        (void)::poll(fds.data(), fds.size(), 50);
      }
    }
    return true;
  }

  // A call from the caller's connection, as the service receives it.
  sd_bus_message* incomingCall(bool interactive) {
    sd_bus_message* m = nullptr;
    const char* unique = nullptr;
    EXPECT_GE(sd_bus_get_unique_name(service_, &unique), 0);
    EXPECT_GE(sd_bus_message_new_method_call(caller_, &m, unique, "/x", "x.y", "Z"), 0);
    EXPECT_GE(sd_bus_message_set_allow_interactive_authorization(m, interactive ? 1 : 0), 0);
    EXPECT_GE(sd_bus_send(caller_, m, nullptr), 0);
    sd_bus_message_unref(m);
    EXPECT_TRUE(runUntil([&] { return call_ != nullptr; }));
    return call_;
  }

  void makeAuthorizer(std::chrono::microseconds interactiveTimeout = std::chrono::minutes(5),
                      bool askForOwnUser = true) {
    authorizer_ = std::make_unique<PolkitAuthorizer>(service_, interactiveTimeout, askForOwnUser);
  }

  PrivateBus bus_;
  StandInPolkit polkit_;
  sd_bus* service_ = nullptr;
  sd_bus* caller_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  sd_bus_message* call_ = nullptr;
  std::unique_ptr<PolkitAuthorizer> authorizer_;
};

const Question kRawQuestion{bus::kActionSendRawCommand,
                            {{"usb_path", "1-2"}, {"command", "0f 04"}}};

TEST_F(PolkitAuthorizerTest, AsksAboutTheCallersBusNameWithTheDetails) {
  makeAuthorizer();
  sd_bus_message* call = incomingCall(true);
  std::vector<Verdict> verdicts;
  (void)authorizer_->check(call, std::nullopt, kRawQuestion,
                           [&](Verdict v, const std::string& /*why*/) { verdicts.push_back(v); });
  ASSERT_TRUE(runUntil([&] { return !verdicts.empty(); }));
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Allowed}));
  ASSERT_EQ(polkit_.asked.size(), 1u);
  const auto& asked = polkit_.asked[0];
  EXPECT_EQ(asked.subjectKind, "system-bus-name");
  EXPECT_EQ(asked.action, bus::kActionSendRawCommand);
  EXPECT_EQ(asked.details,
            (std::map<std::string, std::string>{{"usb_path", "1-2"}, {"command", "0f 04"}}));
  EXPECT_EQ(asked.flags, 1u);
  EXPECT_FALSE(asked.cancellationId.empty());
  EXPECT_EQ(authorizer_->pending(), 0u);
}

// A check given up (its caller left, the service stops) is cancelled at
// polkit with its own id, and its handler never runs.
TEST_F(PolkitAuthorizerTest, ACancelledCheckIsCancelledAtPolkitAndAnswersNothing) {
  makeAuthorizer();
  polkit_.hold = true;
  sd_bus_message* call = incomingCall(true);
  int ran = 0;
  uint64_t ticket = authorizer_->check(call, std::nullopt, kRawQuestion,
                                       [&](Verdict /*v*/, const std::string& /*why*/) { ++ran; });
  ASSERT_NE(ticket, 0u);
  ASSERT_TRUE(runUntil([&] { return polkit_.held.size() == 1; }));
  EXPECT_EQ(authorizer_->pending(), 1u);
  const std::string id = polkit_.asked[0].cancellationId;
  authorizer_->cancel(ticket);
  EXPECT_EQ(authorizer_->pending(), 0u);
  ASSERT_TRUE(runUntil([&] { return !polkit_.cancelled.empty(); }))
      << "no CancelCheckAuthorization within a minute";
  EXPECT_EQ(polkit_.cancelled, (std::vector<std::string>{id}));
  // polkit's error answer to the cancelled check has come and gone.
  ASSERT_TRUE(runUntil([&] { return polkit_.held.empty(); }));
  EXPECT_EQ(ran, 0);
}

// An interactive check whose time runs out fails, and polkit is told to
// stop asking the user.
TEST_F(PolkitAuthorizerTest, ACheckWhoseTimeRunsOutFailsAndIsCancelledAtPolkit) {
  makeAuthorizer(std::chrono::milliseconds(100));
  polkit_.hold = true;
  sd_bus_message* call = incomingCall(true);
  std::vector<std::string> answers;
  (void)authorizer_->check(call, std::nullopt, kRawQuestion,
                           [&](Verdict v, const std::string& why) {
                             answers.push_back(fmt::format("{} {}", static_cast<int>(v), why));
                           });
  ASSERT_TRUE(runUntil([&] { return !answers.empty() && !polkit_.cancelled.empty(); }))
      << "the held check neither failed nor was cancelled within a minute";
  EXPECT_EQ(answers, (std::vector<std::string>{fmt::format("{} polkit: no answer in time",
                                                           static_cast<int>(Verdict::Failed))}));
  EXPECT_EQ(polkit_.cancelled, (std::vector<std::string>{polkit_.asked[0].cancellationId}));
}

// The service's own user is allowed without polkit, whether the service
// knew the caller's user already or the bus is asked; another user known
// to the service is asked about.
TEST_F(PolkitAuthorizerTest, TheServicesOwnUserIsAllowedWithoutAskingPolkit) {
  makeAuthorizer(std::chrono::minutes(5), false);
  sd_bus_message* call = incomingCall(false);
  struct Case {
    const char* name;
    std::optional<uid_t> uid;
    size_t asked;
  };
  for (const Case& c :
       {Case{"the user known", ::geteuid(), 0}, Case{"the user asked of the bus", std::nullopt, 0},
        Case{"another user known", ::geteuid() + 1, 1}}) {
    SCOPED_TRACE(c.name);
    std::vector<Verdict> verdicts;
    (void)authorizer_->check(call, c.uid, kRawQuestion,
                             [&](Verdict v, const std::string& /*why*/) { verdicts.push_back(v); });
    ASSERT_TRUE(runUntil([&] { return !verdicts.empty(); }));
    EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Allowed}));
    EXPECT_EQ(polkit_.asked.size(), c.asked);
  }
}

TEST_F(PolkitAuthorizerTest, WithoutInteractionAChallengeAsksToCallAgain) {
  makeAuthorizer();
  polkit_.authorized = false;
  sd_bus_message* call = incomingCall(false);
  std::vector<Verdict> verdicts;
  (void)authorizer_->check(call, std::nullopt, kRawQuestion,
                           [&](Verdict v, const std::string& /*why*/) { verdicts.push_back(v); });
  ASSERT_TRUE(runUntil([&] { return !verdicts.empty(); }));
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::NeedsInteraction}));
  EXPECT_EQ(polkit_.asked[0].flags, 0u);
}

}  // namespace
}  // namespace padlume::service
