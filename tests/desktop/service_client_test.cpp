// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop app's client against padlume's own service, both in this
// process, on a private bus of a dbus-daemon of the test's own (GLib's
// GTestDBus), the client reaching it as its system bus. The controllers
// are scripted and a scripted authorizer stands in for polkit; it refuses
// every call that does not allow interactive authorization, as polkit
// does when it would have to ask.
#include "desktop/service_client.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "base/writer.h"
#include "core/bus_names.h"
#include "flows/fake_access.h"
#include "service/authorizer.h"
#include "service/bus_service.h"
#include "service/service_thread.h"

namespace padlume::desktop {
namespace {

namespace fs = std::filesystem;
using service::Verdict;
using testing_support::FakeAccess;
using testing_support::ok;

class InteractiveAuthorizer final : public service::Authorizer {
 public:
  std::map<std::string, Verdict> verdicts;
  std::vector<std::string> asked;

  uint64_t check(sd_bus_message* call, std::optional<uid_t> /*callerUid*/,
                 const service::Question& question, service::VerdictHandler done) override {
    asked.emplace_back(question.action);
    if (sd_bus_message_get_allow_interactive_authorization(call) <= 0) {
      done(Verdict::NeedsInteraction, "");
      return 0;
    }
    auto found = verdicts.find(question.action);
    done(found == verdicts.end() ? Verdict::Refused : found->second, "");
    return 0;
  }
};

class ServiceClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GTestDBus ends the process when it cannot start the daemon.
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    if (daemon == nullptr) return;
    g_free(daemon);
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    // The client asks for the system bus; here that is the private one.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_), TRUE);
  }
  static void TearDownTestSuite() {
    if (bus_ == nullptr) return;
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

  void SetUp() override {
    if (bus_ == nullptr) GTEST_SKIP() << "dbus-daemon is not installed";
    profileDir_ = fs::temp_directory_path() / ("padlume-client-" + std::to_string(getpid()));
    fs::create_directories(profileDir_);
    fake_.add("1-2", "/dev/bus/usb/001/005").listed.driver = "xpad";
    authorizer_.verdicts[bus::kActionChangeLighting] = Verdict::Allowed;
    authorizer_.verdicts[bus::kActionManageProfiles] = Verdict::Allowed;
    startService();
  }

  void TearDown() override {
    if (bus_ == nullptr) return;
    client_.reset();
    stopService();
    fs::remove_all(profileDir_);
  }

  void startService() {
    ASSERT_TRUE(service_.start(
        g_test_dbus_get_bus_address(bus_), authorizer_,
        service::ServiceSetup{.access = fake_.access(),
                              .profiles = service::SystemProfiles((profileDir_ / "etc").string()),
                              .log = &log_,
                              .idleExit = std::chrono::microseconds(0),
                              .watchHotplug = false,
                              .stopOnSignals = false}));
  }
  void stopService() { service_.end(); }
  void poke() { service_.poke(); }

  void startClient() {
    client_ = std::make_unique<ServiceClient>(ServiceClient::Events{
        .added = [this](Controller c) { controllers_[c.usbPath] = std::move(c); },
        .removed = [this](const std::string& usbPath) { controllers_.erase(usbPath); },
        .appeared = [this] { ++appeared_; },
        .vanished = [this] { controllers_.clear(); },
        .failed = [this](CallError e) { failure_ = std::move(e); },
    });
    client_->start();
  }

  // Runs the main loop until `done`; a hang guard ends a test whose answer
  // never comes, rather than waiting for CTest's time-out.
  template <typename Done>
  bool runUntil(Done done) {
    bool expired = false;
    guint guard = g_timeout_add_seconds(
        20,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    if (!expired) g_source_remove(guard);
    return !expired;
  }

  template <typename T>
  std::optional<CallResult<T>> wait(std::function<void(std::function<void(CallResult<T>)>)> ask) {
    std::optional<CallResult<T>> answer;
    ask([&answer](CallResult<T> result) { answer = std::move(result); });
    EXPECT_TRUE(runUntil([&] { return answer.has_value(); }));
    return answer;
  }

  static GTestDBus* bus_;
  FakeAccess fake_;
  InteractiveAuthorizer authorizer_;
  StringWriter log_;
  fs::path profileDir_;
  testing_support::ServiceThread service_;

  std::unique_ptr<ServiceClient> client_;
  std::map<std::string, Controller> controllers_;
  std::optional<CallError> failure_;
  int appeared_ = 0;
};

GTestDBus* ServiceClientTest::bus_ = nullptr;

constexpr const char* kControllerPath = "/io/github/padlume/Padlume1/controller/_31_2d2";

// The controllers the service has, with their facts, and live as they come
// and go.
TEST_F(ServiceClientTest, ListsTheControllersAsTheyComeAndGo) {
  startClient();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2") || failure_; }))
      << (failure_ ? failure_->message : "");
  const Controller& first = controllers_["1-2"];
  EXPECT_EQ(first.objectPath, kControllerPath);
  EXPECT_EQ(first.node, "/dev/bus/usb/001/005");
  EXPECT_EQ(first.product, "Razer Wolverine V2 Chroma");
  EXPECT_EQ(first.driver, "xpad");
  EXPECT_FALSE(first.access.empty());

  fake_.add("3-1.4", "/dev/bus/usb/003/007");
  poke();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("3-1.4"); }));
  EXPECT_EQ(controllers_.size(), 2u);

  fake_.devices.erase(fake_.devices.begin());
  poke();
  ASSERT_TRUE(runUntil([&] { return !controllers_.contains("1-2"); }));
  EXPECT_EQ(controllers_.size(), 1u);
  EXPECT_FALSE(failure_);
}

// Apply and Inspect go out allowing polkit to ask the user; their answers
// are decoded, and refusals come with the service's name and words.
TEST_F(ServiceClientTest, AppliesAndInspectsAndSaysTheServicesRefusals) {
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok(), ok()};
  startClient();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }));

  auto applied = wait<std::vector<AppliedLine>>([&](auto done) {
    client_->apply(kControllerPath, "rgb static 00FF00\nbrightness 64\n", std::move(done));
  });
  ASSERT_TRUE(applied && *applied) << (*applied).error().name << ": " << (*applied).error().message;
  const std::vector<AppliedLine>& lines = **applied;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].text, "rgb static 00FF00");
  EXPECT_EQ(lines[0].changes.kind, OperationKind::Lighting);
  EXPECT_EQ(lines[0].changes.mode, LightingMode::Static);
  EXPECT_EQ(lines[0].changes.colours, (std::vector<protocol::RGB>{{0x00, 0xFF, 0x00}}));
  EXPECT_EQ(lines[0].changes.target, (LightingTarget{0x01, 0x00}));
  EXPECT_EQ(lines[1].number, 2);
  EXPECT_EQ(lines[1].text, "brightness 64");
  EXPECT_EQ(lines[1].changes.kind, OperationKind::Brightness);
  EXPECT_EQ(lines[1].changes.level, 64);
  EXPECT_EQ(lines[1].changes.target, (LightingTarget{0x01, 0x05}));
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);

  auto wrong = wait<std::vector<AppliedLine>>(
      [&](auto done) { client_->apply(kControllerPath, "rgb blink\n", std::move(done)); });
  ASSERT_TRUE(wrong && !*wrong);
  EXPECT_EQ((*wrong).error().name, bus::kErrorInvalidProfile);
  EXPECT_TRUE((*wrong).error().message.starts_with("profile:1: ")) << (*wrong).error().message;

  authorizer_.verdicts[bus::kActionChangeLighting] = Verdict::Refused;
  auto refused =
      wait<Inspection>([&](auto done) { client_->inspect(kControllerPath, std::move(done)); });
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ((*refused).error().name, bus::kErrorNotAuthorized);
  EXPECT_EQ((*refused).error().message, "not authorised by polkit");

  // Every call that changes something was asked about with interaction
  // allowed: none was answered with InteractiveAuthorizationRequired.
  EXPECT_EQ(authorizer_.asked.size(), 2u);
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);
}

TEST_F(ServiceClientTest, InspectsTheController) {
  fake_.controllers["/dev/bus/usb/001/005"].answers =
      testing_support::inspectionAnswers("Pad", "SN123", {1, 2, 3, 4}, 0x01);
  startClient();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }));
  auto facts =
      wait<Inspection>([&](auto done) { client_->inspect(kControllerPath, std::move(done)); });
  ASSERT_TRUE(facts && *facts) << (*facts).error().message;
  EXPECT_TRUE((*facts)->firmware.has_value());
  EXPECT_EQ((*facts)->serial, "SN123");
  EXPECT_EQ((*facts)->name, "Pad");
  EXPECT_EQ((*facts)->profile, 0x01);
}

// No profile saved is an empty answer, not an error; a saved one reads
// back, per port and for every port.
TEST_F(ServiceClientTest, SavesAndReadsTheSystemsProfiles) {
  startClient();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }));
  using Text = std::optional<std::string>;
  auto none = wait<Text>([&](auto done) { client_->getProfile("1-2", std::move(done)); });
  ASSERT_TRUE(none && *none) << (*none).error().message;
  EXPECT_FALSE(**none);

  auto saved = wait<void>([&](auto done) {
    client_->setProfile("1-2", "rgb static FF00FF\nbrightness 128\n", std::move(done));
  });
  ASSERT_TRUE(saved && *saved) << (*saved).error().message;
  auto port = wait<Text>([&](auto done) { client_->getProfile("1-2", std::move(done)); });
  ASSERT_TRUE(port && *port);
  EXPECT_EQ(**port, Text("rgb static FF00FF\nbrightness 128\n"));
  auto common = wait<Text>([&](auto done) { client_->getProfile("", std::move(done)); });
  ASSERT_TRUE(common && *common);
  EXPECT_FALSE(**common);

  auto bad =
      wait<void>([&](auto done) { client_->setProfile("../x", "rgb off\n", std::move(done)); });
  ASSERT_TRUE(bad && !*bad);
  EXPECT_EQ((*bad).error().name, bus::kErrorInvalidArgument);
}

// Without a service on the bus the client says so with the bus's own
// error, once; when the service comes, the client follows it without being
// asked, and again after it left and came back (stopped and started, or
// restarted after a crash).
TEST_F(ServiceClientTest, FollowsTheServiceAsItComesAndGoes) {
  stopService();
  startClient();
  ASSERT_TRUE(runUntil([&] { return failure_.has_value(); }));
  EXPECT_EQ(failure_->name, "org.freedesktop.DBus.Error.ServiceUnknown") << failure_->message;
  EXPECT_NE(failure_->message.find(bus::kBusName), std::string::npos) << failure_->message;
  EXPECT_TRUE(controllers_.empty());
  auto none = wait<std::optional<std::string>>(
      [&](auto done) { client_->getProfile("", std::move(done)); });
  ASSERT_TRUE(none && !*none);
  EXPECT_EQ((*none).error().name, "org.freedesktop.DBus.Error.ServiceUnknown");

  startService();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }))
      << "waiting for the controller once the service took its name";
  EXPECT_EQ(appeared_, 1);

  stopService();
  ASSERT_TRUE(runUntil([&] { return controllers_.empty(); }))
      << "waiting for the list to empty once the service left";
  startService();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }))
      << "waiting for the controller once the service came back";
  EXPECT_EQ(appeared_, 2);
  auto port = wait<std::optional<std::string>>(
      [&](auto done) { client_->getProfile("1-2", std::move(done)); });
  ASSERT_TRUE(port && *port) << (*port).error().message;
}

// Try Again asks once more, and says the trouble again though it is the
// same: the user asked.
TEST_F(ServiceClientTest, SaysTheTroubleAgainWhenAskedToRetry) {
  stopService();
  startClient();
  ASSERT_TRUE(runUntil([&] { return failure_.has_value(); }));
  failure_.reset();
  client_->retry();
  ASSERT_TRUE(runUntil([&] { return failure_.has_value(); }))
      << "waiting for the trouble to be said again";
  EXPECT_EQ(failure_->name, "org.freedesktop.DBus.Error.ServiceUnknown");
  startService();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }));
}

// Removing a profile that is there, and one that is not: neither is an
// error.
TEST_F(ServiceClientTest, RemovesTheSystemsProfiles) {
  startClient();
  ASSERT_TRUE(runUntil([&] { return controllers_.contains("1-2"); }));
  auto saved =
      wait<void>([&](auto done) { client_->setProfile("", "rgb off\n", std::move(done)); });
  ASSERT_TRUE(saved && *saved) << (*saved).error().message;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto removed = wait<void>([&](auto done) { client_->removeProfile("", std::move(done)); });
    ASSERT_TRUE(removed && *removed) << (*removed).error().message;
  }
  auto none = wait<std::optional<std::string>>(
      [&](auto done) { client_->getProfile("", std::move(done)); });
  ASSERT_TRUE(none && *none);
  EXPECT_FALSE(**none);
}

}  // namespace
}  // namespace padlume::desktop
