// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_objects.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/help.h"
#include "core/bus_names.h"
#include "service/reply_values.h"
#include "service/service_log.h"

namespace padlume::service {

namespace {

BusService& serviceOf(void* userdata) { return *static_cast<BusService*>(userdata); }

int replyError(sd_bus_message* call, const BusError& err) {
  return sd_bus_reply_method_errorf(call, err.name.c_str(), "%s", err.message.c_str());
}

int setError(sd_bus_error* ret, const char* name, const std::string& message) {
  return sd_bus_error_set(ret, name, message.c_str());
}

// Who called, for the journal: the unique name and, where the bus tells
// it, the user.
std::string callerOf(sd_bus_message* call) {
  const char* sender = sd_bus_message_get_sender(call);
  std::string who = sender != nullptr ? sender : "an unknown caller";
  sd_bus_creds* creds = nullptr;
  uid_t uid = 0;
  if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds) >= 0 &&
      sd_bus_creds_get_euid(creds, &uid) >= 0) {
    who += fmt::format(" (uid {})", uid);
  }
  sd_bus_creds_unref(creds);
  return who;
}

int sendReply(sd_bus_message* reply) {
  int r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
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

int BusService::Handlers::registerObjects(BusService& s) {
  int r = sd_bus_add_object_manager(s.bus_, &s.slots_[0], bus::kManagerPath);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(s.bus_, &s.slots_[1], bus::kManagerPath, bus::kManagerInterface,
                                 kManagerVtable, &s);
  }
  if (r >= 0) {
    r = sd_bus_add_fallback_vtable(s.bus_, &s.slots_[2], bus::kControllerPrefix,
                                   bus::kControllerInterface, kControllerVtable, H::find, &s);
  }
  if (r >= 0) {
    r = sd_bus_add_node_enumerator(s.bus_, &s.slots_[3], bus::kControllerPrefix, H::enumerate, &s);
  }
  return r;
}

namespace {

BusError stopping() { return {bus::kErrorFailed, "the service is stopping"}; }

}  // namespace

int H::getProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  BusService& s = serviceOf(userdata);
  s.touch();
  const char* port = nullptr;
  int r = sd_bus_message_read(call, "s", &port);
  if (r < 0) return r;
  auto text = s.setup_.profiles.get(port);
  if (!text) return replyError(call, text.error());
  return sd_bus_reply_method_return(call, "s", text->c_str());
}

// Checks what it can before polkit is asked, so that a wrong call is
// answered at once.
int H::changeProfile(sd_bus_message* call, void* userdata, bool remove) {
  BusService& s = serviceOf(userdata);
  s.touch();
  const char* portArg = nullptr;
  const char* textArg = "";
  int r = remove ? sd_bus_message_read(call, "s", &portArg)
                 : sd_bus_message_read(call, "ss", &portArg, &textArg);
  if (r < 0) return r;
  std::string port(portArg);
  std::string text(textArg);
  if (auto path = s.setup_.profiles.pathOf(port); !path) return replyError(call, path.error());
  if (!remove) {
    if (auto checked = checkProfileText(text); !checked) {
      return replyError(call, checked.error());
    }
  }
  if (s.stopping_) return replyError(call, stopping());
  MessageRef ref(call);
  std::string caller = callerOf(call);
  s.authorizeThen(call, bus::kActionManageProfiles, port, [&s, ref, port, text, remove, caller] {
    auto done = remove ? s.setup_.profiles.remove(port) : s.setup_.profiles.set(port, text);
    if (!done) {
      (void)replyError(ref.get(), done.error());
      return;
    }
    auto path = s.setup_.profiles.pathOf(port);
    logLine(s.setup_.log, fmt::format("{} the system profile {} for {}",
                                      remove ? "removed" : "wrote", path ? *path : port, caller));
    (void)sd_bus_reply_method_return(ref.get(), "");
  });
  return 1;
}

int H::setProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return changeProfile(call, userdata, false);
}

int H::removeProfile(sd_bus_message* call, void* userdata, sd_bus_error* /*ret*/) {
  return changeProfile(call, userdata, true);
}

int H::deviceCall(sd_bus_message* call, void* userdata, DeviceWork work) {
  BusService& s = serviceOf(userdata);
  s.touch();
  std::string usbPath = s.usbPathOf(sd_bus_message_get_path(call));
  if (usbPath.empty()) {
    return replyError(call, {bus::kErrorNoSuchController, "the controller is no longer connected"});
  }
  // Checked here, once: a wrong profile is refused before anyone is asked.
  Profile profile;
  if (work != DeviceWork::Inspect) {
    const char* text = nullptr;
    int r = sd_bus_message_read(call, "s", &text);
    if (r < 0) return r;
    auto checked = checkProfileText(text);
    if (!checked) return replyError(call, checked.error());
    profile = std::move(*checked);
  }
  if (work == DeviceWork::DryRun) {
    // Nothing is sent, so nobody needs to be asked and nothing waits.
    auto outcome = runProfile(s.setup_.access, usbPath, profile, true, *s.setup_.log);
    if (!outcome) return replyError(call, outcome.error());
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r >= 0) r = appendLines(reply, outcome->lines);
    if (r >= 0) r = appendFrames(reply, outcome->frames);
    if (r < 0) {
      sd_bus_message_unref(reply);
      return r;
    }
    return sendReply(reply);
  }
  if (s.stopping_) return replyError(call, stopping());
  MessageRef ref(call);
  std::string caller = callerOf(call);
  s.authorizeThen(
      call, bus::kActionChangeLighting, usbPath, [&s, ref, usbPath, profile, work, caller] {
        Job job;
        job.run = [&s, ref, usbPath, profile, work, caller](bool lastTry) {
          sd_bus_message* reply = nullptr;
          int r = 0;
          // Held by another program: tried again later, unless this was the last try.
          auto heldElsewhere = [&](const BusError& err) {
            return err.name == bus::kErrorBusy && !lastTry;
          };
          if (work == DeviceWork::Apply) {
            auto outcome = runProfile(s.setup_.access, usbPath, profile, false, *s.setup_.log);
            if (!outcome) {
              if (heldElsewhere(outcome.error())) return false;
              logLine(s.setup_.log, fmt::format("the profile of {} was not applied at {}: {}",
                                                caller, usbPath, outcome.error().message));
              (void)replyError(ref.get(), outcome.error());
              return true;
            }
            logLine(s.setup_.log, fmt::format("applied a profile of {} line(s) at {} for {}",
                                              outcome->lines.size(), usbPath, caller));
            r = sd_bus_message_new_method_return(ref.get(), &reply);
            if (r >= 0) r = appendLines(reply, outcome->lines);
          } else {
            auto facts = runInspection(s.setup_.access, usbPath, *s.setup_.log);
            if (!facts) {
              if (heldElsewhere(facts.error())) return false;
              (void)replyError(ref.get(), facts.error());
              return true;
            }
            r = sd_bus_message_new_method_return(ref.get(), &reply);
            if (r >= 0) r = appendInspection(reply, *facts);
          }
          if (r < 0) {
            sd_bus_message_unref(reply);
            (void)sd_bus_reply_method_errno(ref.get(), r, nullptr);
            return true;
          }
          (void)sendReply(reply);
          return true;
        };
        job.cancel = [ref] { (void)replyError(ref.get(), stopping()); };
        s.enqueue(usbPath, std::move(job));
      });
  return 1;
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

int H::property(sd_bus* /*bus*/, const char* path, const char* /*interface*/, const char* name,
                sd_bus_message* reply, void* userdata, sd_bus_error* ret) {
  BusService& s = serviceOf(userdata);
  const ControllerFacts* facts = s.controllers_.find(s.usbPathOf(path));
  if (facts == nullptr) {
    return setError(ret, bus::kErrorNoSuchController, "the controller is no longer connected");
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
    value = facts->listed.serial.value_or("");
  } else if (property == "Driver") {
    value = facts->listed.driver;
  } else {
    value = accessWord(facts->listed.access);
  }
  return sd_bus_message_append(reply, "s", value.c_str());
}

int H::version(sd_bus* /*bus*/, const char* /*path*/, const char* /*interface*/,
               const char* /*name*/, sd_bus_message* reply, void* /*userdata*/,
               sd_bus_error* /*ret*/) {
  return sd_bus_message_append(reply, "s", std::string(kVersion).c_str());
}

int H::find(sd_bus* /*bus*/, const char* path, const char* /*interface*/, void* userdata,
            void** found, sd_bus_error* /*ret*/) {
  BusService& s = serviceOf(userdata);
  if (s.usbPathOf(path).empty()) return 0;
  *found = userdata;
  return 1;
}

int H::enumerate(sd_bus* /*bus*/, const char* /*prefix*/, void* userdata, char*** nodes,
                 sd_bus_error* /*ret*/) {
  BusService& s = serviceOf(userdata);
  std::vector<std::string> paths = s.controllers_.usbPaths();
  // NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus frees them
  auto** list = static_cast<char**>(calloc(paths.size() + 1, sizeof(char*)));
  if (list == nullptr) return -ENOMEM;
  for (size_t i = 0; i < paths.size(); ++i) {
    list[i] = strdup(BusService::objectPath(paths[i]).c_str());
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
