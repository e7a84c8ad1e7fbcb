// SPDX-License-Identifier: GPL-3.0-or-later
// The whole service on a private bus of a dbus-daemon of the test's own:
// its objects as a client sees them, the calls and their errors by name,
// the decisions of a scripted authorizer, and controllers announced as they
// come and go. The controllers are scripted; the guest's suite runs the
// service on the system bus with polkit and real controllers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <regex>
#include <set>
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
#include "service/service_thread.h"

namespace padlume::service {
namespace {

namespace fs = std::filesystem;
using testing_support::FakeAccess;
using testing_support::ok;

constexpr const char* kControllerPath = "/io/github/padlume/Padlume1/controller/_31_2d2";

// Decides by action, at once, and counts what it was asked.
class ScriptedAuthorizer final : public Authorizer {
 public:
  std::map<std::string, Verdict> verdicts;
  std::vector<std::string> asked;
  // Keeps every check unanswered, as a polkit that waits for the user.
  bool holdAnswers = false;
  std::vector<VerdictHandler> held;

  void check(sd_bus_message* /*call*/, const char* action, const std::string& /*usbPath*/,
             VerdictHandler done) override {
    asked.emplace_back(action);
    if (holdAnswers) {
      held.push_back(std::move(done));
      return;
    }
    auto found = verdicts.find(action);
    done(found == verdicts.end() ? Verdict::Refused : found->second, "");
  }
  size_t pending() const override { return held.size(); }
};

// A dbus-daemon with a bus of its own, gone with the test.
class PrivateBus {
 public:
  PrivateBus() {
    int address[2];
    if (::pipe(address) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(address[1], 3);
      // Its complaints (no fd limit to raise as an ordinary user) are not the test's.
      int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 2);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--print-address=3", nullptr);
      ::_exit(127);
    }
    ::close(address[1]);
    char buffer[512] = {};
    ssize_t n = ::read(address[0], buffer, sizeof buffer - 1);
    ::close(address[0]);
    if (n > 0) address_.assign(buffer, static_cast<size_t>(n));
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

  sd_bus* connect() const {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

class BusServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_.address().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    profileDir_ = fs::temp_directory_path() / ("padlume-bus-" + std::to_string(getpid()));
    fs::create_directories(profileDir_);
    fake_.add("1-2", "/dev/bus/usb/001/005").listed.driver = "xpad";
    authorizer_.verdicts[bus::kActionChangeLighting] = Verdict::Allowed;
    client_ = bus_.connect();
    ASSERT_NE(client_, nullptr);
  }

  void TearDown() override {
    service_.end();
    sd_bus_flush_close_unref(client_);
    fs::remove_all(profileDir_);
  }

  void startService() {
    ASSERT_TRUE(
        service_.start(bus_.address(), authorizer_,
                       ServiceSetup{.access = fake_.access(),
                                    .profiles = SystemProfiles((profileDir_ / "padlume").string()),
                                    .busyPause = std::chrono::milliseconds(20),
                                    .busyTries = 5,
                                    .log = &log_,
                                    .idleExit = std::chrono::microseconds(0),
                                    .watchHotplug = false,
                                    .stopOnSignals = false}));
  }
  void poke() { service_.poke(); }
  void askToStop() { service_.askToStop(); }

  // An Apply sent without waiting; its answer lands in `answer`: "" for a
  // success, else the error's name.
  void applyLater(const char* profile, std::string& answer, bool& answered) {
    sd_bus_message* m = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(client_, &m, bus::kBusName, kControllerPath,
                                             bus::kControllerInterface, "Apply"),
              0);
    ASSERT_GE(sd_bus_message_append(m, "s", profile), 0);
    struct Out {
      std::string* answer;
      bool* answered;
    };
    auto* out = new Out{&answer, &answered};  // NOLINT(cppcoreguidelines-owning-memory)
    ASSERT_GE(sd_bus_call_async(
                  client_, nullptr, m,
                  [](sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
                    std::unique_ptr<Out> o(static_cast<Out*>(data));
                    const sd_bus_error* e = sd_bus_message_get_error(reply);
                    *o->answer = e != nullptr ? e->name : "";
                    *o->answered = true;
                    return 0;
                  },
                  out, 0),
              0);
    sd_bus_message_unref(m);
  }

  // Runs the client's side until `done` holds.
  template <typename Done>
  void processUntil(Done done) {
    while (!done()) {
      while (sd_bus_process(client_, nullptr) > 0) {
      }
      if (done()) break;
      ASSERT_GE(sd_bus_wait(client_, 5'000'000), 0);
    }
  }

  // An Apply of stopWhileApplying: its answer as applyLater gives it.
  struct Apply {
    std::string answer;
    bool answered = false;
  };

  // The stop tests' opening: the service started, an Apply of each profile
  // sent without waiting, and a stop asked for once the service has read
  // them all, which it has when it has answered a DryRun sent after them.
  // Their answers land in applies_, in order; it returns once all have come.
  void stopWhileApplying(std::initializer_list<const char*> profiles) {
    startService();
    for (const char* profile : profiles) {
      Apply& apply = applies_.emplace_back();
      applyLater(profile, apply.answer, apply.answered);
    }
    sd_bus_message* reply = nullptr;
    ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"),
              "");
    sd_bus_message_unref(reply);
    askToStop();
    processUntil([&] {
      return std::ranges::all_of(applies_, [](const Apply& apply) { return apply.answered; });
    });
  }

  // The error name of a failed call, "" for a success.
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
    int r = sd_bus_call(client_, m, 0, &error, reply);
    sd_bus_message_unref(m);
    std::string name = r < 0 && error.name != nullptr ? error.name : "";
    lastMessage_ = error.message != nullptr ? error.message : "";
    sd_bus_error_free(&error);
    return name;
  }

  std::string stringProperty(const char* path, const char* property) {
    char* value = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_get_property_string(client_, bus::kBusName, path, bus::kControllerInterface,
                                       property, &error, &value);
    sd_bus_error_free(&error);
    std::string result = r < 0 ? "<error>" : value;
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

  // The object paths that GetManagedObjects lists.
  std::vector<std::string> managedObjects() {
    sd_bus_message* reply = nullptr;
    std::vector<std::string> paths;
    if (!call(bus::kManagerPath, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &reply)
             .empty()) {
      return paths;
    }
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

  PrivateBus bus_;
  FakeAccess fake_;
  ScriptedAuthorizer authorizer_;
  StringWriter log_;
  fs::path profileDir_;
  sd_bus* client_ = nullptr;
  testing_support::ServiceThread service_;
  std::string lastMessage_;
  // A deque keeps each Apply where its answer is written.
  std::deque<Apply> applies_;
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
  EXPECT_EQ(authorizer_.asked, (std::vector<std::string>{bus::kActionChangeLighting}));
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
    authorizer_.verdicts[bus::kActionChangeLighting] = c.verdict;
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
       bus::kControllerInterface, "Apply", "s", "rgb off",
       "org.freedesktop.DBus.Error.UnknownObject"},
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
  EXPECT_TRUE(authorizer_.asked.empty());
  EXPECT_EQ(fake_.totalOpens(), 0);
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"), "");
  sd_bus_message_unref(reply);
}

// A controller that another program holds is tried again a few times, and
// meanwhile the service answers other calls; the call then fails busy and
// nothing was sent.
TEST_F(BusServiceTest, AHeldControllerIsTriedAgainWhileOtherCallsAreServed) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.openError = Error::WithCause("claim interface 0: device or resource busy", Error::Errno(EBUSY));
  startService();
  std::string answer;
  bool answered = false;
  applyLater("rgb off", answer, answered);
  // Answered while the Apply still waits for the controller.
  sd_bus_message* reply = nullptr;
  ASSERT_EQ(call(kControllerPath, bus::kControllerInterface, "DryRun", &reply, "s", "rgb off"), "");
  sd_bus_message_unref(reply);
  EXPECT_FALSE(answered);
  processUntil([&] { return answered; });
  EXPECT_EQ(answer, bus::kErrorBusy);
  EXPECT_EQ(fake_.controllers["/dev/bus/usb/001/005"].opens, 5);
  EXPECT_TRUE(fake_.controllers["/dev/bus/usb/001/005"].sent.empty());
}

// At a stop, the calls that wait for their turn are answered that the
// service stops, and so is any call that still comes; none is left to time
// out.
TEST_F(BusServiceTest, AStopAnswersTheCallsThatWait) {
  auto& c = fake_.controllers["/dev/bus/usb/001/005"];
  c.openError = Error::WithCause("claim interface 0: device or resource busy", Error::Errno(EBUSY));
  ASSERT_NO_FATAL_FAILURE(stopWhileApplying({"rgb off", "rgb static FF0000"}));
  EXPECT_EQ(applies_[0].answer, bus::kErrorFailed);
  EXPECT_EQ(applies_[1].answer, bus::kErrorFailed);
  EXPECT_TRUE(fake_.controllers["/dev/bus/usb/001/005"].sent.empty());
}

// A call still waiting for polkit's answer at a stop is answered too, before
// the loop's end closes the bus.
TEST_F(BusServiceTest, AStopAnswersTheCallsThatWaitForPolkit) {
  authorizer_.holdAnswers = true;
  ASSERT_NO_FATAL_FAILURE(stopWhileApplying({"rgb off"}));
  EXPECT_EQ(applies_[0].answer, bus::kErrorFailed);
  EXPECT_EQ(fake_.totalOpens(), 0);
}

TEST_F(BusServiceTest, TheSystemsProfilesNeedTheirOwnPermission) {
  startService();
  EXPECT_EQ(
      call(bus::kManagerPath, bus::kManagerInterface, "SetProfile", nullptr, "ss", "", "rgb off"),
      bus::kErrorNotAuthorized);
  EXPECT_FALSE(fs::exists(profileDir_ / "padlume/profile"));
  authorizer_.verdicts[bus::kActionManageProfiles] = Verdict::Allowed;
  EXPECT_EQ(call(bus::kManagerPath, bus::kManagerInterface, "SetProfile", nullptr, "ss", "1-2",
                 "rgb static FF00FF\n"),
            "");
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

TEST_F(BusServiceTest, ControllersThatComeAndGoAreAnnounced) {
  startService();
  std::vector<std::string> signals;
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
  // The match is in place once a call has gone through after it.
  EXPECT_EQ(managedObjects().size(), 1u);
  fake_.add("1-3", "/dev/bus/usb/001/006");
  poke();
  while (signals.empty()) {
    ASSERT_GE(sd_bus_wait(client_, 5'000'000), 0);
    while (sd_bus_process(client_, nullptr) > 0) {
    }
  }
  EXPECT_EQ(
      signals,
      (std::vector<std::string>{"InterfacesAdded /io/github/padlume/Padlume1/controller/_31_2d3"}));
  EXPECT_EQ(stringProperty("/io/github/padlume/Padlume1/controller/_31_2d3", "UsbPath"), "1-3");
}

}  // namespace
}  // namespace padlume::service
