// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_objects.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/help.h"
#include "core/bus_names.h"
#include "service/bus_reply.h"
#include "service/bus_text.h"
#include "service/device_jobs.h"
#include "service/device_work.h"
#include "service/guarded.h"
#include "service/polkit_questions.h"
#include "service/reply_values.h"
#include "service/service_log.h"

namespace padlume::service {

namespace {

// Publishes the service's objects on the bus and turns their calls into answers or queued work.
// registerObjects hands sd-bus the BusService as userdata, and the handlers get it back through
// serviceOf. Method bodies run in guardedCall, which turns exceptions and negative results into
// error replies. Profile changes and device work are checked first, then passed to authorizeThen
// with a callback that does the change or enqueues a Job, while GetProfile and DryRun answer
// within the call. Property reads and the list of objects come from controllers_.
BusService& serviceOf(void* userdata) { return *static_cast<BusService*>(userdata); }

int setError(sd_bus_error* ret, const char* name, const std::string& message) {
  return sd_bus_error_set(ret, name, message.c_str());
}

BusError stopping() { return {bus::kErrorFailed, "the service is stopping"}; }

BusError noController() {
  return {bus::kErrorNoSuchController, "no controller is connected at this object's USB path"};
}

// A method's body, its exceptions answered to its own call.
template <typename Body>
int guardedCall(sd_bus_message* call, Body&& body) {
  int r = 0;
  // An exception must not unwind through sd-bus, which is C and calls these handlers, so it is
  // caught here and becomes text for the reply.
  if (auto thrown = exceptionOf([&] { r = body(); })) {
    return replyError(call, {bus::kErrorFailed, "internal error: " + *thrown});
  }
  // A call's arguments that cannot be read, or a reply that cannot be
  // built: the caller still hears why, in words.
  if (r < 0) {
    return replyError(call, {bus::kErrorFailed,
                             fmt::format("the call could not be answered: {}", errnoText(-r))});
  }
  return r;
}

}  // namespace

using H = BusService::Handlers;

namespace {

// NOLINTBEGIN(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays): sd-bus's tables
const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "s", H::version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD_WITH_ARGS("GetProfile", SD_BUS_ARGS("s", port), SD_BUS_RESULT("s", text),
                            H::getProfile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("SetProfile", SD_BUS_ARGS("s", port, "s", text), SD_BUS_NO_RESULT,
                            H::setProfile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("RemoveProfile", SD_BUS_ARGS("s", port), SD_BUS_NO_RESULT,
                            H::removeProfile, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Driver and Access are announced as changeable, while the other properties are declared constant,
// so clients may cache them for as long as the object exists. One handler serves all seven and
// tells them apart by name: a property added here needs its own branch there, or it would answer
// with the access word.
const sd_bus_vtable kControllerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("UsbPath", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Node", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Manufacturer", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Product", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Serial", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Driver", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Access", "s", H::property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD_WITH_ARGS("Apply", SD_BUS_ARGS("s", profile), SD_BUS_RESULT("a(isa{sv})", lines),
                            H::apply, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("DryRun", SD_BUS_ARGS("s", profile),
                            SD_BUS_RESULT("a(isa{sv})", lines, "a(isay)", frames), H::dryRun,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Inspect", SD_BUS_NO_ARGS, SD_BUS_RESULT("a{sv}", facts), H::inspect,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};
// NOLINTEND(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays)

}  // namespace

// Each step runs only if the one before it succeeded, and the first negative result is returned.
// sd-bus keeps the address of s as userdata, so s must neither move nor die while these slots are
// registered.
int BusService::Handlers::registerObjects(BusService& s) {
  int r = sd_bus_add_object_manager(s.bus_, &s.slots_[0], bus::kManagerPath);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(s.bus_, &s.slots_[1], bus::kManagerPath, bus::kManagerInterface,
                                 kManagerVtable, &s);
  }
  if (r >= 0) {
    // Controllers are not registered one by one: this table serves the paths below the prefix, and
    // find decides which of them count as objects.
    r = sd_bus_add_fallback_vtable(s.bus_, &s.slots_[2], bus::kControllerPrefix,
                                   bus::kControllerInterface, kControllerVtable, H::find, &s);
  }
  if (r >= 0) {
    // A fallback table cannot say which objects exist, so the enumerator supplies the paths for
    // introspection and for the object manager's listing.
    r = sd_bus_add_node_enumerator(s.bus_, &s.slots_[3], bus::kControllerPrefix, H::enumerate, &s);
  }
  return r;
}

int H::getProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return guardedCall(call, [&] {
    BusService& s = serviceOf(userdata);
    s.touch();
    const char* port = nullptr;
    // port points into the call's message and is valid only as long as that message is.
    int r = sd_bus_message_read(call, "s", &port);
    if (r < 0) return r;
    auto text = s.setup_.profiles.get(port);
    if (!text) return replyError(call, text.error());
    return sd_bus_reply_method_return(call, "s", documentText(*text).c_str());
  });
}

// Checks what it can before polkit is asked, so that a wrong call is
// answered at once.
int H::changeProfile(sd_bus_message* call, void* userdata, bool remove) {
  return guardedCall(call, [&] {
    BusService& s = serviceOf(userdata);
    s.touch();
    const char* portArg = nullptr;
    const char* textArg = "";
    // Removal takes one string and leaves textArg empty; setting takes two. The format must match
    // the signature in the table, or the read fails.
    int r = remove ? sd_bus_message_read(call, "s", &portArg)
                   : sd_bus_message_read(call, "ss", &portArg, &textArg);
    if (r < 0) return r;
    // Copied out of the message so that the callback below can own its values.
    std::string port(portArg);
    std::string text(textArg);
    if (auto path = s.setup_.profiles.pathOf(port); !path) return replyError(call, path.error());
    if (!remove) {
      if (auto checked = SystemProfiles::check(text); !checked) {
        return replyError(call, checked.error());
      }
    }
    // Tested after the arguments, so a wrong call hears its own error even while the service
    // stops.
    if (s.state_ == State::Stopping) return replyError(call, stopping());
    MessageRef ref(call);
    Caller caller = BusService::callerOf(call);
    // Apart from s, everything is captured by value, because the callback can run after this frame
    // is gone. The captured ref is what the reply is later sent through.
    s.authorizeThen(call, caller, {profilesQuestion(port)}, [&s, ref, port, text, remove, caller] {
      auto done = remove ? s.setup_.profiles.remove(port) : s.setup_.profiles.set(port, text);
      if (!done) {
        (void)replyError(ref.get(), done.error());
        // A change that failed is answered with its error and not logged as done.
        return;
      }
      // Looked up only to name the file in the log; should that fail, the port stands in.
      auto path = s.setup_.profiles.pathOf(port);
      logLine(&s.log_, fmt::format("{} the system profile {} for {}", remove ? "removed" : "wrote",
                                   path ? *path : port, caller.description));
      (void)sd_bus_reply_method_return(ref.get(), "");
    });
    // A positive result tells sd-bus that the call is taken care of, so it looks for no other
    // handler; the callback sends the reply.
    return 1;
  });
}

int H::setProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return changeProfile(call, userdata, false);
}

int H::removeProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return changeProfile(call, userdata, true);
}

// The common path of Apply, DryRun and Inspect: find the controller behind the object path, read
// and check the profile unless inspecting, then answer a dry run at once or ask polkit and queue
// the rest.
int H::deviceCall(sd_bus_message* call, void* userdata, DeviceWork work) {
  return guardedCall(call, [&] {
    BusService& s = serviceOf(userdata);
    s.touch();
    std::string usbPath = s.usbPathOf(sd_bus_message_get_path(call));
    if (usbPath.empty()) return replyError(call, noController());
    // Checked here, once: a wrong profile is refused before anyone is asked.
    Profile profile;
    // Apply's work is given this text, not the parsed profile, which here serves the dry run and
    // the questions for polkit. Inspect leaves both empty.
    auto text = std::make_shared<std::string>();
    if (work != DeviceWork::Inspect) {
      const char* read = nullptr;
      int r = sd_bus_message_read(call, "s", &read);
      if (r < 0) return r;
      *text = read;
      auto checked = checkProfileText(*text);
      if (!checked) return replyError(call, checked.error());
      profile = std::move(*checked);
    }
    if (work == DeviceWork::DryRun) {
      // Nothing is sent, so nobody needs to be asked and nothing waits.
      auto outcome = runProfile(s.setup_.access, usbPath, profile, true, s.log_);
      if (!outcome) return replyError(call, outcome.error());
      sd_bus_message* reply = nullptr;
      int r = sd_bus_message_new_method_return(call, &reply);
      // Lines go before frames, the order declared for DryRun's result in the table; swapping them
      // would break the reply's signature.
      if (r >= 0) r = appendLines(reply, outcome->lines);
      if (r >= 0) r = appendFrames(reply, outcome->frames);
      return sendBuilt(call, reply, r);
    }
    // A dry run has already returned by now, so this refuses only work that would have to be
    // queued.
    if (s.state_ == State::Stopping) return replyError(call, stopping());
    Caller caller = BusService::callerOf(call);
    std::vector<Question> questions = work == DeviceWork::Apply
                                          ? applyQuestions(profile, usbPath)
                                          : std::vector<Question>{inspectQuestion(usbPath)};
    // Filled by position: call, caller, usbPath, work, tries. The key decides whose turn it is in
    // the queue, while the description goes to Apply's work. text is moved from only when
    // applying.
    Job job{MessageRef(call), caller.key, usbPath,
            work == DeviceWork::Apply
                ? applyWork(s.setup_.access, usbPath, std::move(text), s.log_, caller.description)
                : inspectWork(s.setup_.access, usbPath, s.log_),
            0};
    // Sharing the job lets the callback be copied without copying the job. The callback moves the
    // job out, so it must run at most once: a second run would enqueue an emptied one.
    auto pending = std::make_shared<Job>(std::move(job));
    s.authorizeThen(call, caller, std::move(questions),
                    [&s, pending] { s.enqueue(std::move(*pending)); });
    return 1;
  });
}

int H::apply(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return deviceCall(call, userdata, DeviceWork::Apply);
}

int H::dryRun(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return deviceCall(call, userdata, DeviceWork::DryRun);
}

int H::inspect(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return deviceCall(call, userdata, DeviceWork::Inspect);
}

// Looks the controller up afresh at each read, so a controller that has gone gives an error rather
// than old facts.
int H::property(sd_bus* /*bus*/, const char* path, const char* /*interface*/, const char* name,
                sd_bus_message* reply, void* userdata, sd_bus_error* ret) {
  int r = 0;
  if (auto thrown = exceptionOf([&] {
        BusService& s = serviceOf(userdata);
        const ControllerFacts* facts = s.controllers_.find(s.usbPathOf(path));
        if (facts == nullptr) {
          // sd_bus_error_set copies both strings, so the temporaries may die with this statement,
          // and it returns a negative errno for the error it sets, which makes the read fail.
          r = setError(ret, noController().name.c_str(), noController().message);
          return;
        }
        std::string value;
        const std::string_view property(name);
        if (property == "UsbPath") {
          value = facts->info.PhysicalPath;
        } else if (property == "Node") {
          value = facts->info.DevicePath;
        } else if (property == "Manufacturer") {
          value = facts->info.Manufacturer;
        } else if (property == "Product") {
          value = facts->info.Product;
        } else if (property == "Serial") {
          // The property's type has no way to say "absent", so a missing serial reads as an empty
          // string.
          value = facts->listed.serial.value_or("");
        } else if (property == "Driver") {
          value = facts->listed.driver;
        } else {
          // Access by elimination, as the last of the seven names in the table.
          value = accessWord(facts->listed.access);
        }
        // sysfs's text as padlume shows it: one serial that is not UTF-8
        // must not fail the listing of every controller.
        r = sd_bus_message_append(reply, "s", outsideText(value).c_str());
      })) {
    return setError(ret, bus::kErrorFailed, "internal error: " + *thrown);
  }
  return r;
}

int H::version(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
               const char* /*name*/, sd_bus_message* reply, void* /*userdata*/,
               sd_bus_error* /*ret*/) {
  return sd_bus_message_append(reply, "s", std::string(kVersion).c_str());
}

int H::find(sd_bus* /*bus*/, const char* path, const char* /*interface*/, void* userdata,
            void** found, sd_bus_error* /*ret*/) {
  // Every path a controller's object would have is served, connected or
  // not: a gone controller's calls answer NoSuchController, as documented,
  // rather than the bus's UnknownObject.
  if (!BusService::isControllerPath(path)) return 0;
  *found = userdata;
  // What is stored in found becomes the handlers' userdata. It is the whole service and not one
  // controller, which is why deviceCall and property work out the controller from the path.
  return 1;
}

// sd-bus expects a null-terminated array that it can free, strings included. calloc zeroes one
// slot more than there are paths: two controllers take three slots, the last staying null, and no
// controllers give a list holding just the terminator.
int H::enumerate(sd_bus* /*bus*/, const char* /*prefix*/, void* userdata, char*** nodes,
                 sd_bus_error* /*ret*/) {
  BusService& s = serviceOf(userdata);
  std::vector<std::string> paths = s.controllers_.usbPaths();
  // NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus frees them
  auto** list = static_cast<char**>(calloc(paths.size() + 1, sizeof(char*)));
  if (list == nullptr) return -ENOMEM;
  for (size_t i = 0; i < paths.size(); ++i) {
    list[i] = strdup(BusService::objectPath(paths[i]).c_str());
    // nodes is not set yet, so sd-bus would free nothing: the strings copied so far and the array
    // are released here.
    if (list[i] == nullptr) {
      for (size_t j = 0; j < i; ++j) free(list[j]);
      free(list);
      return -ENOMEM;
    }
  }
  // NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  *nodes = list;
  return 0;
}

}  // namespace padlume::service
