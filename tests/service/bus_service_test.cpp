// SPDX-License-Identifier: GPL-3.0-or-later
// The whole service on a private bus of a dbus-daemon of the test's own:
// its objects as a client sees them, the calls and their errors by name,
// the decisions of a scripted authorizer, controllers announced as they
// come and go, a controller held in the middle of its work, and how the
// service ends. The controllers are scripted; the guest's suite runs the
// service on the system bus with polkit and real controllers.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "base/text.h"
#include "base/writer.h"
#include "core/bus_names.h"
#include "flows/fake_access.h"
#include "service/authorizer.h"
#include "service/bus_service.h"
#include "service/private_bus.h"
#include "service/service_thread.h"

namespace padlume::service {
namespace {

namespace fs = std::filesystem;
using testing_support::AnswerMonitor;
using testing_support::FakeAccess;
using testing_support::ok;
using testing_support::PrivateBus;

constexpr const char* kControllerPath = "/io/github/padlume/Padlume1/controller/_31_2d2";
constexpr const char* kSecondPath = "/io/github/padlume/Padlume1/controller/_31_2d3";

// Decides by action, at once or when the test says, and keeps what it was
// asked. The service asks from its loop's thread, the test reads from its
// own: everything under one lock.
class ScriptedAuthorizer final : public Authorizer {
 public:
  // Keeps every check unanswered, as a polkit that waits for the user.
  void holdAnswers(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  void decide(const char* action, Verdict verdict) {
    std::lock_guard lock(mutex_);
    verdicts_[action] = verdict;
  }
  // Each check: its action and its details as "KEY=VALUE", joined by " ".
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  size_t held() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  int cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  // Throws from the next checks, as a library deep down might.
  void throwOnCheck(bool on) {
    std::lock_guard lock(mutex_);
    throw_ = on;
  }
  // Answers every check still held; to be run on the service's loop.
  void answerHeld(Verdict verdict) {
    std::map<uint64_t, VerdictHandler> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& [ticket, done] : held) done(verdict, "");
  }

  uint64_t check(sd_bus_message* /*call*/, std::optional<uid_t> /*callerUid*/,
                 const Question& question, VerdictHandler done) override {
    std::unique_lock lock(mutex_);
    std::string line = question.action;
    for (const auto& [key, value] : question.details) line += " " + key + "=" + value;
    asked_.push_back(line);
    if (throw_) throw std::runtime_error("the authorizer broke");
    if (hold_) {
      held_.emplace(next_, std::move(done));
      return next_++;
    }
    auto found = verdicts_.find(question.action);
    Verdict verdict = found == verdicts_.end() ? Verdict::Refused : found->second;
    lock.unlock();
    done(verdict, "");
    return 0;
  }
  void cancel(uint64_t ticket) override {
    std::lock_guard lock(mutex_);
    if (held_.erase(ticket) > 0) ++cancelled_;
  }
  size_t pending() const override { return held(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Verdict> verdicts_;
  std::vector<std::string> asked_;
  bool hold_ = false;
  bool throw_ = false;
  std::map<uint64_t, VerdictHandler> held_;
  uint64_t next_ = 1;
  int cancelled_ = 0;
};

// A controller held in the middle of an exchange until the test lets it
// go: a slow controller, without a clock.
class Hold {
 public:
  // Runs on the worker's thread at every exchange of the controller.
  void pass() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Whether an exchange has reached the hold within a minute.
  bool reached() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return entered_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// What the service told the service manager, in order.
class Notices {
 public:
  void add(const char* state) {
    std::lock_guard lock(mutex_);
    states_.emplace_back(state);
  }
  std::vector<std::string> states() const {
    std::lock_guard lock(mutex_);
    return states_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> states_;
};

// A call sent without waiting; its answer lands here.
struct Pending {
  uint64_t serial = 0;
  bool answered = false;
  std::string error;  // "" for a success
  std::string message;
  sd_bus_message* reply = nullptr;
  ~Pending() { sd_bus_message_unref(reply); }
};

class BusServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    profileDir_ = fs::temp_directory_path() / ("padlume-bus-" + std::to_string(getpid()));
    fs::create_directories(profileDir_);
    fake_.add("1-2", "/dev/bus/usb/001/005").listed.driver = "xpad";
    authorizer_.decide(bus::kActionChangeLighting, Verdict::Allowed);
    client_ = bus_.connect();
    ASSERT_NE(client_, nullptr);
  }

  void TearDown() override {
    // A controller still held must let its worker end.
    hold_.release();
    service_.end();
    pending_.clear();
    sd_bus_flush_close_unref(client_);
    fs::remove_all(profileDir_);
  }

  ServiceSetup setup() {
    return ServiceSetup{.access = fake_.access(),
                        .profiles = SystemProfiles((profileDir_ / "padlume").string()),
                        .busyPause = std::chrono::milliseconds(20),
                        .busyTries = 5,
                        .log = &log_,
                        .idleExit = std::chrono::microseconds(0),
                        .watchHotplug = false,
                        .stopOnSignals = false,
                        .notify = [this](const char* state) { notices_.add(state); }};
  }
  void startService() { startService(setup()); }
  void startService(ServiceSetup chosen) {
    ASSERT_TRUE(service_.start(bus_.address(), authorizer_, std::move(chosen)));
  }
  // The controller at 1-2 held in its first exchange until hold_ is
  // released.
  void holdFirstController() {
    fake_.controllers["/dev/bus/usb/001/005"].duringExchange = [this] { hold_.pass(); };
  }

  void poke() {
    ASSERT_TRUE(service_.onLoop([](BusService& s) { s.refreshControllers(); }));
  }
  void askToStop() {
    ASSERT_TRUE(service_.onLoop([](BusService& s) { s.stop(); }));
  }

  // A call sent without waiting, from `from` (the test's client by default)
  // to `to` (the service's name by default).
  Pending& send(const char* path, const char* interface, const char* method, const char* types,
                const char* text, sd_bus* from = nullptr, const char* to = bus::kBusName) {
    sd_bus* bus = from != nullptr ? from : client_;
    Pending& p = pending_.emplace_back();
    sd_bus_message* m = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(bus, &m, to, path, interface, method), 0);
    if (types != nullptr) {
      EXPECT_GE(sd_bus_message_append(m, types, text), 0);
    }
    EXPECT_GE(sd_bus_call_async(
                  bus, nullptr, m,
                  [](sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
                    auto* out = static_cast<Pending*>(data);
                    const sd_bus_error* e = sd_bus_message_get_error(reply);
                    out->error = e != nullptr ? e->name : "";
                    out->message = e != nullptr && e->message != nullptr ? e->message : "";
                    out->reply = sd_bus_message_ref(reply);
                    out->answered = true;
                    return 0;
                  },
                  &p, 0),
              0);
    (void)sd_bus_message_get_cookie(m, &p.serial);
    sd_bus_message_unref(m);
    EXPECT_GE(sd_bus_flush(bus), 0);
    return p;
  }
  Pending& apply(const char* profile, const char* path = kControllerPath, sd_bus* from = nullptr) {
    return send(path, bus::kControllerInterface, "Apply", "s", profile, from);
  }
  // Waits for the answer of a call sent with send().
  void wait(const Pending& p, const char* what) {
    ASSERT_TRUE(testing_support::processUntil(client_, [&] { return p.answered; }))
        << "no answer to " << what << " within a minute";
  }

  // The error name of a failed call, "" for a success; "<no answer>" when
  // none came within a minute.
  std::string call(const char* path, const char* interface, const char* method,
                   sd_bus_message** reply, const char* types = nullptr, ...) {
    sd_bus_message* m = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(client_, &m, bus::kBusName, path, interface, method),
              0);
    if (types != nullptr) {
      va_list args;
      va_start(args, types);
      EXPECT_GE(sd_bus_message_appendv(m, types, args), 0);
      va_end(args);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_call(client_, m, 60'000'000, &error, reply);
    sd_bus_message_unref(m);
    std::string name = r < 0 && error.name != nullptr ? error.name : "";
    if (r == -ETIMEDOUT) name = "<no answer>";
    lastMessage_ = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    return name;
  }

  std::string stringProperty(const char* path, const char* property) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_string(client_, bus::kBusName, path, bus::kControllerInterface,
                                       property, &error, &value);
    std::string result =
        r < 0 ? std::string("<error ") + (error.name ? error.name : "") + ">" : std::string(value);
    sd_bus_error_free(&error);
    free(value);  // NOLINT(cppcoreguidelines-no-malloc)
    return result;
  }

  // One line of an Apply's or a DryRun's answer: its number, its text and
  // its changes, each as KEY=TYPE:VALUE.
  struct Line {
    int number = 0;
    std::string text;
    std::vector<std::string> changes;
    bool operator==(const Line&) const = default;
  };

  // The lines of a reply, read as the interface describes them.
  static std::vector<Line> linesOf(sd_bus_message* reply) {
    std::vector<Line> lines;
    EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "(isa{sv})"), 0);
    while (sd_bus_message_enter_container(reply, 'r', "isa{sv}") > 0) {
      Line& line = lines.emplace_back();
      const char* text = nullptr;
      EXPECT_GE(sd_bus_message_read(reply, "is", &line.number, &text), 0);
      line.text = text;
      EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* type = nullptr;
        EXPECT_GE(sd_bus_message_read(reply, "s", &key), 0);
        EXPECT_GE(sd_bus_message_peek_type(reply, nullptr, &type), 0);
        line.changes.push_back(fmt::format("{}={}:{}", key, type, variantText(reply, type)));
        EXPECT_GE(sd_bus_message_exit_container(reply), 0);
      }
      EXPECT_GE(sd_bus_message_exit_container(reply), 0);
      EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    }
    EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    return lines;
  }

  // An a{sv} of strings and bytes as KEY=VALUE.
  static std::vector<std::string> factsOf(sd_bus_message* reply) {
    std::vector<std::string> facts;
    EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      const char* type = nullptr;
      EXPECT_GE(sd_bus_message_read(reply, "s", &key), 0);
      EXPECT_GE(sd_bus_message_peek_type(reply, nullptr, &type), 0);
      facts.push_back(fmt::format("{}={}", key, variantText(reply, type)));
      EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    }
    EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    return facts;
  }

  // A variant's value of the types the changes use: a string, a byte, the
  // strings of an array joined by ",", the bytes of one in hex.
  static std::string variantText(sd_bus_message* reply, std::string_view type) {
    std::string text;
    EXPECT_GE(sd_bus_message_enter_container(reply, 'v', std::string(type).c_str()), 0);
    if (type == "s") {
      const char* value = nullptr;
      EXPECT_GE(sd_bus_message_read(reply, "s", &value), 0);
      text = value;
    } else if (type == "y") {
      uint8_t value = 0;
      EXPECT_GE(sd_bus_message_read(reply, "y", &value), 0);
      text = fmt::format("{}", value);
    } else if (type == "as") {
      char** values = nullptr;
      EXPECT_GE(sd_bus_message_read_strv(reply, &values), 0);
      for (char** v = values; v != nullptr && *v != nullptr; ++v) {
        text += (text.empty() ? "" : ",") + std::string(*v);
        free(*v);  // NOLINT(cppcoreguidelines-no-malloc)
      }
      free(values);  // NOLINT(cppcoreguidelines-no-malloc)
    } else if (type == "ay") {
      const void* bytes = nullptr;
      size_t size = 0;
      EXPECT_GE(sd_bus_message_read_array(reply, 'y', &bytes, &size), 0);
      text = hexBytes(std::span(static_cast<const uint8_t*>(bytes), size));
    } else {
      ADD_FAILURE() << "a change of type " << type;
      EXPECT_GE(sd_bus_message_skip(reply, std::string(type).c_str()), 0);
    }
    EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    return text;
  }

  // The object paths that GetManagedObjects lists; "<no answer>" alone
  // when it was not answered.
  std::vector<std::string> managedObjects() {
    sd_bus_message* reply = nullptr;
    std::vector<std::string> paths;
    std::string error =
        call(bus::kManagerPath, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply);
    if (!error.empty()) return {"<" + error + ">"};
    EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}"), 0);
    while (sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
      const char* path = nullptr;
      EXPECT_GE(sd_bus_message_read(reply, "o", &path), 0);
      paths.emplace_back(path);
      EXPECT_GE(sd_bus_message_skip(reply, "a{sa{sv}}"), 0);
      EXPECT_GE(sd_bus_message_exit_container(reply), 0);
    }
    sd_bus_message_unref(reply);
    return paths;
  }

  // The ObjectManager's signals as "MEMBER PATH", from the moment of the
  // call.
  void recordSignals(std::vector<std::string>& signals) {
    auto record = [](sd_bus_message* m, void* data, sd_bus_error* /*error*/) {
      const char* path = nullptr;
      if (sd_bus_message_read(m, "o", &path) >= 0) {
        static_cast<std::vector<std::string>*>(data)->push_back(
            std::string(sd_bus_message_get_member(m)) + " " + path);
      }
      return 0;
    };
    ASSERT_GE(sd_bus_match_signal(client_, nullptr, bus::kBusName, bus::kManagerPath,
                                  "org.freedesktop.DBus.ObjectManager", nullptr, record, &signals),
              0);
  }

  std::string uniqueName() {
    const char* name = nullptr;
    EXPECT_GE(sd_bus_get_unique_name(client_, &name), 0);
    return name != nullptr ? name : "";
  }

  PrivateBus bus_;
  FakeAccess fake_;
  ScriptedAuthorizer authorizer_;
  Hold hold_;
  Notices notices_;
  StringWriter log_;
  fs::path profileDir_;
  sd_bus* client_ = nullptr;
  testing_support::ServiceThread service_;
  std::string lastMessage_;
  // A deque keeps each call where its answer is written.
  std::deque<Pending> pending_;
};

// Each method's arguments as "Interface.Method in:TYPE out:TYPE ...", in the
// order an introspection document lists them, whatever the attributes'
// order within a tag.
std::set<std::string> methodsOf(const std::string& xml) {
  static const std::regex kTag(R"(<(interface|method|arg)\b([^>]*)>)");
  static const std::regex kName(R"(\bname="([^"]*)\")");
  static const std::regex kType(R"(\btype="([^"]*)\")");
  static const std::regex kDirection(R"(\bdirection="([^"]*)\")");
  std::set<std::string> methods;
  std::string interface;
  std::string method;
  auto flush = [&] {
    if (!method.empty()) methods.insert(method);
    method.clear();
  };
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kTag); it != std::sregex_iterator();
       ++it) {
    const std::string tag = (*it)[1];
    const std::string attributes = (*it)[2];
    std::smatch m;
    if (tag == "interface") {
      flush();
      interface = std::regex_search(attributes, m, kName) ? m[1].str() : "";
    } else if (tag == "method") {
      flush();
      method = interface + "." + (std::regex_search(attributes, m, kName) ? m[1].str() : "");
    } else if (!method.empty() && std::regex_search(attributes, m, kType)) {
      const std::string type = m[1];
      // A method's argument without a direction is an input.
      std::string direction = std::regex_search(attributes, m, kDirection) ? m[1].str() : "in";
      method += " " + direction + ":" + type;
    }
  }
  flush();
  return methods;
}

// The interface file that the package installs, and that clients read,
// names every method of the service with the arguments it takes and gives.
TEST_F(BusServiceTest, TheInterfaceFileDescribesTheMethodsTheServiceHas) {
  startService();
  std::ifstream file(PADLUME_INTERFACE_XML);
  ASSERT_TRUE(file) << PADLUME_INTERFACE_XML;
  const std::string documented((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
  std::set<std::string> offered;
  for (const char* path : {bus::kManagerPath, kControllerPath}) {
    sd_bus_message* reply = nullptr;
    ASSERT_EQ(call(path, "org.freedesktop.DBus.Introspectable", "Introspect", &reply), "")
        << lastMessage_;
    const char* xml = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "s", &xml), 0);
    for (const std::string& method : methodsOf(xml)) {
      if (method.starts_with(bus::kBusName)) offered.insert(method);
    }
    sd_bus_message_unref(reply);
  }
  EXPECT_EQ(methodsOf(documented), offered);
  EXPECT_TRUE(
      offered.contains(std::string(bus::kControllerInterface) + ".Apply in:s out:a(isa{sv})"));
}

TEST_F(BusServiceTest, ControllersAreObjectsWithTheirSysfsFacts) {
  startService();
  EXPECT_EQ(managedObjects(), (std::vector<std::string>{kControllerPath}));
  EXPECT_EQ(stringProperty(kControllerPath, "UsbPath"), "1-2");
  EXPECT_EQ(stringProperty(kControllerPath, "Node"), "/dev/bus/usb/001/005");
  EXPECT_EQ(stringProperty(kControllerPath, "Driver"), "xpad");
  EXPECT_EQ(stringProperty(kControllerPath, "Product"), "Razer Wolverine V2 Chroma");
  // Listing them opened none.
  EXPECT_EQ(fake_.totalOpens(), 0);
}

TEST_F(BusServiceTest, ApplyRunsWhatPolkitAllowsAndNothingElse) {
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok(), ok()};
  startService();
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", &reply, "s",
                 "rgb static 00FF00\nbrightness 64\n"),
            "")
      << lastMessage_;
  // The lines with their changes.
  EXPECT_EQ(linesOf(reply).size(), 2u);
  sd_bus_message_unref(reply);
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);
  // One question, with the controller's USB path for rules.
  EXPECT_EQ(authorizer_.asked(),
            (std::vector<std::string>{std::string(bus::kActionChangeLighting) + " usb_path=1-2"}));
  // One journal line, with the caller.
  EXPECT_NE(log_.str().find("applied a profile of 2 line(s) at 1-2 for :1."), std::string::npos)
      << log_.str();

  struct Case {
    Verdict verdict;
    const char* error;
  };
  for (Case c : {Case{Verdict::Refused, bus::kErrorNotAuthorized},
                 Case{Verdict::NeedsInteraction, bus::kErrorInteractiveAuthorizationRequired},
                 Case{Verdict::Failed, bus::kErrorNotAuthorized}}) {
    authorizer_.decide(bus::kActionChangeLighting, c.verdict);
    EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s", "rgb off"),
              c.error);
    EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Inspect", nullptr), c.error);
  }
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);
  EXPECT_EQ(fake_.totalOpens(), 1);
}

// The bus carries values: a level of 128 is the byte 128, the mode its
// word, a colour #RRGGBB; what a change does not have is left out.
TEST_F(BusServiceTest, ApplyAndDryRunAnswerTheChangesAsTypedValues) {
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok(), ok(), ok()};
  authorizer_.decide(bus::kActionSendRawCommand, Verdict::Allowed);
  startService();
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", &reply, "s",
                 "rgb static 00ff00\nbrightness 128\nraw 0f 04 0105ff\n"),
            "")
      << lastMessage_;
  EXPECT_EQ(linesOf(reply),
            (std::vector<Line>{
                {1,
                 "rgb static 00ff00",
                 {"Mode=s:static", "Colours=as:#00FF00", "Led=y:0", "Varstore=y:1"}},
                {2, "brightness 128", {"Brightness=y:128", "Led=y:5", "Varstore=y:1"}},
                {3, "raw 0f 04 0105ff", {"Class=y:15", "Command=y:4", "Args=ay:0105ff"}},
            }));
  sd_bus_message_unref(reply);

  reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s",
                 "rgb segments FF0000 0000FF\nbrightness 7 --led 1 --varstore 0"),
            "")
      << lastMessage_;
  EXPECT_EQ(
      linesOf(reply),
      (std::vector<Line>{
          {1, "rgb segments FF0000 0000FF", {"Mode=s:segments", "Colours=as:#FF0000,#0000FF"}},
          {2, "brightness 7 --led 1 --varstore 0", {"Brightness=y:7", "Led=y:1", "Varstore=y:0"}},
      }));
  sd_bus_message_unref(reply);
}

// A raw request is asked of polkit as what it is, once for each command
// with the command for rules, and not as a change of the lighting; the
// reset/shutdown command is refused before anyone is asked, whoever calls.
TEST_F(BusServiceTest, RawRequestsHaveTheirOwnQuestionAndTheResetIsNeverSent) {
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok(), ok(), ok()};
  startService();
  const std::string raw = bus::kActionSendRawCommand;
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s",
                 "rgb off\nraw 0f 04 0105ff\nraw 00 87\nraw 0f 04 0107ff\n"),
            bus::kErrorNotAuthorized);
  EXPECT_EQ(authorizer_.asked(),
            (std::vector<std::string>{std::string(bus::kActionChangeLighting) + " usb_path=1-2",
                                      raw + " usb_path=1-2 command=0f 04"}));
  EXPECT_TRUE(fake_.controllers["/dev/bus/usb/001/005"].sent.empty());

  authorizer_.decide(bus::kActionSendRawCommand, Verdict::Allowed);
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s",
                 "raw 0f 04 0105ff\nraw 00 87\n"),
            "")
      << lastMessage_;
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);

  const size_t askedBefore = authorizer_.asked().size();
  authorizer_.decide(bus::kActionManageProfiles, Verdict::Allowed);
  struct Case {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    const char* types;
  };
  for (const Case& c :
       {Case{"Apply", kControllerPath, bus::kControllerInterface, "Apply", "s"},
        Case{"DryRun", kControllerPath, bus::kControllerInterface, "DryRun", "s"},
        Case{"SetProfile", bus::kManagerPath, bus::kManagerInterface, "SetProfile", "ss"}}) {
    SCOPED_TRACE(c.name);
    const char* reset = "rgb off\nraw 00 04 01\n";
    std::string error = std::string_view(c.types) == "ss"
                            ? call(c.path, c.interface, c.method, nullptr, c.types, "", reset)
                            : call(c.path, c.interface, c.method, nullptr, c.types, reset);
    EXPECT_EQ(error, bus::kErrorInvalidProfile);
    EXPECT_EQ(lastMessage_,
              "profile:2: class 0x00 command 0x04 is the controller's reset/shutdown command, "
              "which the service never sends");
  }
  EXPECT_EQ(authorizer_.asked().size(), askedBefore);
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 2u);
  EXPECT_FALSE(fs::exists(profileDir_ / "padlume/profile"));
}

TEST_F(BusServiceTest, WrongCallsGetErrorsByNameAndTheServiceGoesOn) {
  startService();
  struct Case {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
    const char* types;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a wrong line", kControllerPath, bus::kControllerInterface, "Apply", "s", "rgb blink",
       bus::kErrorInvalidProfile},
      {"a controller that is not there", "/io/github/padlume/Padlume1/controller/_31_2d9",
       bus::kControllerInterface, "Apply", "s", "rgb off", bus::kErrorNoSuchController},
      {"a port that is no USB path", bus::kManagerPath, bus::kManagerInterface, "GetProfile", "s",
       "../x", bus::kErrorInvalidArgument},
      {"no profile yet", bus::kManagerPath, bus::kManagerInterface, "GetProfile", "s", "",
       bus::kErrorNoSuchProfile},
      {"a wrong signature", kControllerPath, bus::kControllerInterface, "DryRun", "u", nullptr,
       "org.freedesktop.DBus.Error.InvalidArgs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error = c.text != nullptr
                            ? call(c.path, c.interface, c.method, nullptr, c.types, c.text)
                            : call(c.path, c.interface, c.method, nullptr, c.types, 5u);
    EXPECT_EQ(error, c.error) << lastMessage_;
  }
  // A profile over the limit is refused before anyone is asked.
  std::string huge(1024 * 1024, '#');
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s", huge.c_str()),
            bus::kErrorInvalidProfile);
  EXPECT_TRUE(authorizer_.asked().empty());
  EXPECT_EQ(fake_.totalOpens(), 0);
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"), "");
  sd_bus_message_unref(reply);
}

// Once unplugged, a controller's object answers what the interface says:
// NoSuchController, for its methods and its properties.
TEST_F(BusServiceTest, AGoneControllersObjectAnswersNoSuchController) {
  startService();
  EXPECT_EQ(stringProperty(kControllerPath, "UsbPath"), "1-2");
  fake_.devices.clear();
  poke();
  EXPECT_EQ(managedObjects(), (std::vector<std::string>{}));
  for (const char* method : {"Apply", "DryRun"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, method, nullptr, "s", "rgb off"),
              bus::kErrorNoSuchController);
    EXPECT_EQ(lastMessage_, "no controller is connected at this object's USB path");
  }
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Inspect", nullptr),
            bus::kErrorNoSuchController);
  EXPECT_EQ(stringProperty(kControllerPath, "Serial"),
            std::string("<error ") + bus::kErrorNoSuchController + ">");
  EXPECT_EQ(fake_.totalOpens(), 0);
}

// Text from the controller or sysfs that is not UTF-8 (which a bus string
// may not carry) goes as padlume shows it, and costs nothing else of the
// reply; so does a system profile's.
TEST_F(BusServiceTest, TextThatIsNotUtf8IsSentAsPadlumeShowsIt) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.listed.serial = std::string("PM\xff\x01", 4);
  c.answers = testing_support::inspectionAnswers("Wolverine", std::string("PM\xfe\x00Z", 5),
                                                 {1, 2, 3, 4}, 2);
  startService();
  EXPECT_EQ(managedObjects(), (std::vector<std::string>{kControllerPath}));
  EXPECT_EQ(stringProperty(kControllerPath, "Serial"), "PM\uFFFD\\x01");
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "Inspect", &reply), "")
      << lastMessage_;
  EXPECT_EQ(factsOf(reply), (std::vector<std::string>{"Firmware=1.2.3.4", "Serial=PM\uFFFD\\x00Z",
                                                      "Name=Wolverine", "Profile=2"}));
  sd_bus_message_unref(reply);

  fs::create_directories(profileDir_ / "padlume");
  std::ofstream(profileDir_ / "padlume/profile") << "# caf\xe9\n\trgb off\n";
  fs::permissions(profileDir_ / "padlume/profile", fs::perms(0644));
  reply = nullptr;
  ASSERT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "GetProfile", &reply, "s", ""), "")
      << lastMessage_;
  const char* text = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "s", &text), 0);
  EXPECT_STREQ(text, "# caf\uFFFD\n\trgb off\n");
  sd_bus_message_unref(reply);
}

// A run killed with xpad off left a record: the service, as it starts,
// gives the driver back before it shows the controller, and says so.
TEST_F(BusServiceTest, TheServiceGivesBackWhatAKilledRunLeftAsItStarts) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.listed.driver = "";
  c.whenClosed = [&c] { c.listed.driver = "xpad"; };
  fake_.recorded = {"/dev/bus/usb/001/005"};
  startService();
  EXPECT_EQ(c.opens, 1);
  EXPECT_EQ(c.closes, 1);
  EXPECT_TRUE(c.sent.empty());
  EXPECT_EQ(stringProperty(kControllerPath, "Driver"), "xpad");
  EXPECT_NE(log_.str().find("gave the kernel driver back to the controller at 1-2"),
            std::string::npos)
      << log_.str();
}

// A controller that another program holds is tried again a few times, and
// meanwhile the service answers other calls; the call then fails busy and
// nothing was sent.
TEST_F(BusServiceTest, AHeldControllerIsTriedAgainWhileOtherCallsAreServed) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.openError = Error::WithCause("claim interface 0: device or resource busy", Error::Errno(EBUSY));
  startService();
  Pending& applied = apply("rgb off");
  // Answered while the Apply still waits for the controller.
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"), "");
  sd_bus_message_unref(reply);
  EXPECT_FALSE(applied.answered);
  wait(applied, "the Apply of the held controller");
  EXPECT_EQ(applied.error, bus::kErrorBusy);
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].opens, 5);
  EXPECT_TRUE(fake_.controllers["/dev/bus/usb/001/005"].sent.empty());
}

// While one controller works (held in the middle of an exchange), the
// service lists, reads properties, announces hot-plug and serves another
// controller's Apply; the idle timer does not end it; the held Apply is
// answered once the controller lets go.
TEST_F(BusServiceTest, OtherCallsAreServedWhileAControllerWorks) {
  holdFirstController();
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok()};
  fake_.add("1-3", "/dev/bus/usb/001/006").answers = {ok()};
  startService();
  std::vector<std::string> signals;
  recordSignals(signals);
  Pending& slow = apply("rgb static 0000FF");
  ASSERT_TRUE(hold_.reached()) << "the Apply did not reach the controller within a minute";

  EXPECT_EQ(managedObjects(), (std::vector<std::string>{kControllerPath, kSecondPath}));
  EXPECT_EQ(stringProperty(kControllerPath, "Driver"), "xpad");
  EXPECT_EQ(call(kSecondPath, bus::kControllerInterface, "Apply", nullptr, "s", "rgb off"), "")
      << lastMessage_;
  fake_.add("1-4", "/dev/bus/usb/001/007");
  poke();
  EXPECT_EQ(managedObjects().size(), 3u);
  EXPECT_TRUE(testing_support::processUntil(client_, [&] { return !signals.empty(); }))
      << "no InterfacesAdded for 1-4 within a minute";
  ASSERT_TRUE(service_.onLoop([](BusService& s) { s.leaveIfIdle(); }));
  EXPECT_TRUE(notices_.states().empty()) << "the service left while a controller worked";
  EXPECT_FALSE(slow.answered);

  hold_.release();
  wait(slow, "the held Apply");
  EXPECT_EQ(slow.error, "") << slow.message;
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/006"].sent.size(), 1u);
}

// An exception in a controller's work or in a handler is answered to that
// call, in words; the service goes on.
TEST_F(BusServiceTest, AnExceptionIsAnsweredToItsCallAndTheServiceGoesOn) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.throwOnExchange = [] { throw std::runtime_error("the controller's library broke"); };
  startService();
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s", "rgb off"),
            bus::kErrorFailed);
  EXPECT_EQ(lastMessage_, "internal error: the controller's library broke");
  authorizer_.throwOnCheck(true);
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Inspect", nullptr),
            bus::kErrorFailed);
  EXPECT_EQ(lastMessage_, "internal error: the authorizer broke");
  authorizer_.throwOnCheck(false);
  c.throwOnExchange = nullptr;
  c.answers = {ok(), ok()};
  EXPECT_EQ(call(kControllerPath, bus::kControllerInterface, "Apply", nullptr, "s", "rgb off"), "")
      << lastMessage_;
}

// One user may hold so many checks at polkit and so many calls at the
// controllers, and is told so past either bound; the calls it has keep
// their answers.
TEST_F(BusServiceTest, OneCallerIsBoundInChecksAndQueuedCalls) {
  ServiceSetup chosen = setup();
  chosen.limits =
      Limits{.checksPerCaller = 2, .checks = 10, .deviceCallsPerCaller = 3, .deviceCalls = 10};
  startService(std::move(chosen));
  authorizer_.holdAnswers(true);
  Pending& first = apply("rgb off");
  Pending& second = apply("rgb off");
  Pending& third = apply("rgb off");
  wait(third, "the third Apply at polkit");
  EXPECT_EQ(third.error, bus::kErrorLimitsExceeded);
  EXPECT_NE(third.message.find("has 2 calls waiting for polkit's answer"), std::string::npos)
      << third.message;
  EXPECT_FALSE(first.answered || second.answered);
  ASSERT_TRUE(service_.onLoop([&](BusService&) { authorizer_.answerHeld(Verdict::Refused); }));
  wait(second, "the second Apply");
  EXPECT_EQ(second.error, bus::kErrorNotAuthorized);

  authorizer_.holdAnswers(false);
  holdFirstController();
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok(), ok(), ok()};
  std::vector<Pending*> applies;
  for (int i = 0; i < 4; ++i) applies.push_back(&apply("rgb static 0000FF"));
  wait(*applies[3], "the fourth Apply of a controller at work");
  EXPECT_EQ(applies[3]->error, bus::kErrorLimitsExceeded);
  EXPECT_NE(applies[3]->message.find("has 3 calls waiting for or working on a controller"),
            std::string::npos)
      << applies[3]->message;
  hold_.release();
  for (int i = 0; i < 3; ++i) {
    wait(*applies[i], "the queued Applies");
    EXPECT_EQ(applies[i]->error, "") << applies[i]->message;
  }
}

// A caller that leaves while polkit decides has its check cancelled.
TEST_F(BusServiceTest, ACheckIsCancelledWhenItsCallerLeaves) {
  startService();
  authorizer_.holdAnswers(true);
  sd_bus* leaving = bus_.connect();
  ASSERT_NE(leaving, nullptr);
  apply("rgb off", kControllerPath, leaving);
  ASSERT_GE(sd_bus_flush(leaving), 0);
  ASSERT_TRUE(testing_support::processUntil(client_, [&] { return authorizer_.held() == 1; }))
      << "the Apply did not reach polkit within a minute";
  sd_bus_flush_close_unref(leaving);
  EXPECT_TRUE(testing_support::processUntil(client_, [&] { return authorizer_.cancelled() == 1; }))
      << "the check was not cancelled within a minute of its caller leaving";
}

// At a stop, the calls that wait for their turn are answered that the
// service stops, and so is any call that still comes; none is left to time
// out.
TEST_F(BusServiceTest, AStopAnswersTheCallsThatWait) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.openError = Error::WithCause("claim interface 0: device or resource busy", Error::Errno(EBUSY));
  startService();
  Pending& first = apply("rgb off");
  Pending& second = apply("rgb static FF0000");
  // Read by the service once it has answered a call sent after them.
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"), "");
  sd_bus_message_unref(reply);
  askToStop();
  wait(first, "the first Apply");
  wait(second, "the second Apply");
  EXPECT_EQ(first.error, bus::kErrorFailed);
  EXPECT_EQ(second.error, bus::kErrorFailed);
  EXPECT_EQ(second.message, "the service is stopping");
  EXPECT_TRUE(fake_.controllers["/dev/bus/usb/001/005"].sent.empty());
  EXPECT_EQ(notices_.states(), (std::vector<std::string>{"STOPPING=1"}));
}

// A call waiting for polkit at a stop is answered once: its check is
// cancelled, and polkit's late answer answers nothing more.
TEST_F(BusServiceTest, AStopAnswersACallWaitingForPolkitExactlyOnce) {
  AnswerMonitor monitor;
  ASSERT_TRUE(monitor.start(bus_));
  startService();
  authorizer_.holdAnswers(true);
  Pending& waiting = apply("rgb off");
  ASSERT_TRUE(testing_support::processUntil(client_, [&] { return authorizer_.held() == 1; }));
  // polkit's answer comes as the stop is taken.
  ASSERT_TRUE(service_.onLoop([&](BusService& s) {
    s.stop();
    authorizer_.answerHeld(Verdict::Allowed);
  }));
  wait(waiting, "the Apply waiting for polkit");
  EXPECT_EQ(waiting.error, bus::kErrorFailed);
  EXPECT_EQ(authorizer_.cancelled(), 1);
  // The bus tells of the name given up after every answer sent before.
  ASSERT_TRUE(monitor.waitFor([&] { return monitor.lost(bus::kBusName); }))
      << "the service did not give up its name within a minute";
  EXPECT_EQ(monitor.answers(uniqueName(), waiting.serial), 1);
  EXPECT_EQ(fake_.totalOpens(), 0);
}

// Leaving when idle, the service tells the service manager first, then
// gives up its name, and serves what reaches it meanwhile: a call that came
// as the idle timer fired waits for polkit and is answered as polkit
// decides, not refused; the loop ends once it is.
TEST_F(BusServiceTest, LeavingWhenIdleTellsSystemdFirstAndServesWhatStillCame) {
  AnswerMonitor monitor;
  ASSERT_TRUE(monitor.start(bus_));
  fake_.controllers["/dev/bus/usb/001/005"].answers = {ok()};
  startService();
  authorizer_.holdAnswers(true);
  Pending& late = apply("rgb off");
  ASSERT_TRUE(testing_support::processUntil(client_, [&] { return authorizer_.held() == 1; }))
      << "the Apply did not reach polkit within a minute";
  // The timer found nothing in flight a moment before the Apply came.
  ASSERT_TRUE(service_.onLoop([](BusService& s) { s.leave(); }));
  ASSERT_TRUE(monitor.waitFor([&] { return monitor.lost(bus::kBusName); }))
      << "the service did not give up its name within a minute";
  EXPECT_EQ(notices_.states(), (std::vector<std::string>{"STOPPING=1"}));
  EXPECT_FALSE(late.answered);
  ASSERT_TRUE(service_.onLoop([&](BusService&) { authorizer_.answerHeld(Verdict::Allowed); }));
  wait(late, "the Apply that came as the service left");
  EXPECT_EQ(late.error, "") << late.message;
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].sent.size(), 1u);
  EXPECT_TRUE(testing_support::processUntil(client_, [&] { return service_.ended(); }))
      << "the service's loop did not end within a minute of its last answer";
}

TEST_F(BusServiceTest, TheSystemsProfilesNeedTheirOwnPermission) {
  startService();
  EXPECT_EQ(
      call(bus::kManagerPath, bus::kManagerInterface, "SetProfile", nullptr, "ss", "", "rgb off"),
      bus::kErrorNotAuthorized);
  EXPECT_FALSE(fs::exists(profileDir_ / "padlume/profile"));
  authorizer_.decide(bus::kActionManageProfiles, Verdict::Allowed);
  EXPECT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "SetProfile", nullptr, "ss", "1-2",
                 "rgb static FF00FF\n"),
            "");
  EXPECT_EQ(authorizer_.asked().back(), std::string(bus::kActionManageProfiles) + " usb_path=1-2");
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "GetProfile", &reply, "s", "1-2"), "");
  const char* text = nullptr;
  ASSERT_GE(sd_bus_message_read(reply, "s", &text), 0);
  EXPECT_STREQ(text, "rgb static FF00FF\n");
  sd_bus_message_unref(reply);
  EXPECT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "RemoveProfile", nullptr, "s", "1-2"),
            "");
  EXPECT_FALSE(fs::exists(profileDir_ / "padlume/1-2.profile"));
}

// GetProfile hands out only what every user could read: a link planted
// where a profile goes is refused, not followed, and says what it is.
TEST_F(BusServiceTest, GetProfileRefusesALinkInsteadOfFollowingIt) {
  startService();
  fs::create_directories(profileDir_ / "padlume");
  std::ofstream(profileDir_ / "secret") << "root:secret\n";
  fs::create_symlink(profileDir_ / "secret", profileDir_ / "padlume/1-2.profile");
  EXPECT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "GetProfile", nullptr, "s", "1-2"),
            bus::kErrorFailed);
  EXPECT_EQ(lastMessage_, "profile " + (profileDir_ / "padlume/1-2.profile").string() +
                              " is a symbolic link, not a regular file");
}

TEST_F(BusServiceTest, ControllersThatComeAndGoAreAnnounced) {
  startService();
  std::vector<std::string> signals;
  recordSignals(signals);
  // The match is in place once a call has gone through after it.
  EXPECT_EQ(managedObjects().size(), 1u);
  fake_.add("1-3", "/dev/bus/usb/001/006");
  poke();
  ASSERT_TRUE(testing_support::processUntil(client_, [&] { return !signals.empty(); }))
      << "no InterfacesAdded within a minute";
  EXPECT_EQ(signals, (std::vector<std::string>{"InterfacesAdded " + std::string(kSecondPath)}));
  EXPECT_EQ(stringProperty(kSecondPath, "UsbPath"), "1-3");
}

// The kernel tells nobody when a usbfs claim ends, a killed program's
// included: a controller shown held through usbfs is read again until it
// is let go, and the change is announced.
TEST_F(BusServiceTest, AControllerHeldThroughUsbfsIsReadAgainUntilItIsLetGo) {
  fake_.controllers["/dev/bus/usb/001/005"].listed.driver = "usbfs";
  ServiceSetup chosen = setup();
  chosen.usbfsRecheck = std::chrono::milliseconds(10);
  startService(std::move(chosen));
  EXPECT_EQ(stringProperty(kControllerPath, "Driver"), "usbfs");
  bool changed = false;
  auto record = [](sd_bus_message* /*m*/, void* data, sd_bus_error* /*error*/) {
    *static_cast<bool*>(data) = true;
    return 0;
  };
  sd_bus_slot* slot = nullptr;
  ASSERT_GE(
      sd_bus_match_signal(client_, &slot, bus::kBusName, kControllerPath,
                          "org.freedesktop.DBus.Properties", "PropertiesChanged", record, &changed),
      0);
  // The program lets go (on the loop's thread, which reads the fake); no
  // udev event says so.
  ASSERT_TRUE(service_.onLoop(
      [&](BusService&) { fake_.controllers["/dev/bus/usb/001/005"].listed.driver = ""; }));
  EXPECT_TRUE(testing_support::processUntil(client_, [&] { return changed; }))
      << "no PropertiesChanged within a minute";
  sd_bus_slot_unref(slot);
  EXPECT_EQ(stringProperty(kControllerPath, "Driver"), "");
}

}  // namespace
}  // namespace padlume::service
