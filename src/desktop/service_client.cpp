// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/service_client.h"

#include <climits>
#include <memory>

#include "core/bus_names.h"
#include "core/values.h"
#include "desktop/glib_ptr.h"
#include "desktop/model/translate.h"
#include "desktop/padlume-bus.h"

namespace padlume::desktop {

namespace {

// The service leaves the bus when no call came for a while and takes its
// objects with it; while the window is open a call keeps it there, so the
// list stays live, and starts it again when it went (stopped, or crashed).
// The service's own idle time is longer than this.
constexpr guint kKeepAliveSeconds = 15;

// callErrorOf() puts the D-Bus error name in CallError::name, so this prefix tells a refusal by
// the service from one by the bus itself, which has another name or, for a local failure, none.
constexpr std::string_view kServiceErrorPrefix = "io.github.padlume.Padlume1.Error.";

const char* controllerInterface() { return padlume_bus_controller_interface_info()->name; }

// Accepts null, so callbacks can ask before they know whether the call failed. They ask before
// they touch the client: the data pointer may belong to a ServiceClient that is already destroyed,
// and its destructor cancels first for this reason.
bool cancelled(const GError* error) {
  return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

// A refusal that the service itself made: it is running.
bool fromTheService(const CallError& error) {
  // An error without a remote name has an empty one and does not match, so a lost connection
  // counts as trouble and not as an answer.
  return std::string_view(error.name).starts_with(kServiceErrorPrefix);
}

// Gives nothing both when the key is missing and when its value is not a D-Bus byte, as the lookup
// checks the type "y" too. The caller can so tell an absent value from a 0.
std::optional<uint8_t> byteOf(GVariant* changes, const char* key) {
  guchar value = 0;
  if (!g_variant_lookup(changes, key, "y", &value)) return std::nullopt;
  return value;
}

// A line's changes as the service sent them, back into the core's values;
// what the service left out stays at its default.
ChangeFacts changesOf(GVariant* changes) {
  // The kind is told by which key is there, tried in the order Mode, Brightness, Class. With none
  // of them the facts keep their default kind, and only the target below may still be filled in.
  ChangeFacts facts;
  const gchar* mode = nullptr;
  if (g_variant_lookup(changes, "Mode", "&s", &mode)) {
    facts.kind = OperationKind::Lighting;
    // A mode word the core does not know leaves the mode at its default, while the kind still says
    // lighting.
    if (const LightingModeEntry* entry = findLightingMode(mode)) facts.mode = entry->mode;
    GVariantIter* colours = nullptr;
    // The "as" format hands out a new iterator, which has to be freed below. The strings that the
    // loop takes from it as "&s" are borrowed and are parsed before the next step.
    if (g_variant_lookup(changes, "Colours", "as", &colours)) {
      const gchar* text = nullptr;
      while (g_variant_iter_loop(colours, "&s", &text)) {
        // A colour that does not parse is left out, so the list can be shorter than the one the
        // service sent.
        if (auto colour = padlume::parseColour(text)) facts.colours.push_back(*colour);
      }
      g_variant_iter_free(colours);
    }
  } else if (auto level = byteOf(changes, "Brightness")) {
    facts.kind = OperationKind::Brightness;
    facts.level = *level;
  } else if (auto commandClass = byteOf(changes, "Class")) {
    facts.kind = OperationKind::Raw;
    facts.request.CommandClass = *commandClass;
    facts.request.CommandID = byteOf(changes, "Command").value_or(0);
    // A lookup with a type gives null for a missing or differently typed value. The byte array
    // points into this variant, so the bytes are copied while VariantPtr still holds it.
    VariantPtr args(g_variant_lookup_value(changes, "Args", G_VARIANT_TYPE_BYTESTRING));
    if (args) {
      gsize size = 0;
      const auto* bytes = static_cast<const uint8_t*>(
          g_variant_get_fixed_array(args.get(), &size, sizeof(uint8_t)));
      facts.request.Args.assign(bytes, bytes + size);
    }
  }
  // A target needs both numbers. One alone names no LED, and the target then stays unset.
  auto led = byteOf(changes, "Led");
  auto varstore = byteOf(changes, "Varstore");
  if (led && varstore) facts.target = LightingTarget{*varstore, *led};
  return facts;
}

// A std::string must not be made from a null pointer, and a proxy's property getter gives null
// when the value is not known.
std::string stringOrEmpty(const gchar* text) { return text == nullptr ? std::string() : text; }

// What a generated call's callback does with its answer; it owns itself
// and goes once called.
using Finish = std::function<void(GObject* source, GAsyncResult* result)>;

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the object that finishing() allocated. It is deleted when this returns, after the
  // callback and whatever it captured have been used, also when the callback left early on a
  // cancellation.
  std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
  (*finish)(source, result);
}

// GLib carries only a plain pointer, so the callable moves to the heap here. It must go to a call
// whose callback is onFinished, which GIO runs exactly once: not run, the object would leak, and
// run twice, it would be freed twice.
gpointer finishing(Finish finish) {
  return new Finish(std::move(finish));  // NOLINT(cppcoreguidelines-owning-memory)
}

// Made without any bus traffic, so the calls below hand it to `done` before they return. Its name
// is empty, as for a failure of the connection itself.
template <typename T>
CallResult<T> notConnected() {
  return std::unexpected(CallError{{}, _("The lighting service is not connected.")});
}

}  // namespace

// Turns a GLib error into the name and words the app works with. GDBus puts a remote error's name
// in front of its message, as in "GDBus.Error:some.Name: words"; stripping leaves "words".
// Stripping changes the error in place, so it is done on a copy and the caller's const error stays
// as it was.
CallError callErrorOf(const GError* error) {
  if (error == nullptr) return {{}, _("The service failed without saying why.")};
  CharsPtr remote(g_dbus_error_get_remote_error(error));
  ErrorPtr copy(g_error_copy(error));
  (void)g_dbus_error_strip_remote_error(copy.get());
  return {remote ? std::string(remote.get()) : std::string(), copy->message};
}

// The C callbacks GLib calls, with the client as their data.
struct ServiceClient::Callbacks {
  // First step after start(): with the connection come the name watch and two proxies, which are
  // made side by side and may be ready in either order. Each of them stores its own member, so the
  // code that uses objects_ or manager_ checks it for null.
  static void onBus(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &raw);
    ErrorPtr error(raw);
    if (cancelled(error.get())) return;
    auto* self = static_cast<ServiceClient*>(data);
    if (bus == nullptr) {
      self->reportTrouble(callErrorOf(error.get()), true);
      return;
    }
    // The finish call gave a full reference, which forgetConnection() drops.
    self->bus_ = bus;
    self->watch_ = g_bus_watch_name_on_connection(bus, bus::kBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  onAppeared, onVanished, self, nullptr);
    // Neither starts the service: the wake below does, where the bus's
    // answer says why it could not.
    padlume_bus_object_manager_client_new(bus, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START,
                                          bus::kBusName, bus::kManagerPath, self->cancellable_,
                                          onObjectsReady, self);
    // Only methods are called on this proxy, so it neither loads properties nor listens to
    // signals. The flag holds back the start of the service at construction alone; a later call
    // through the proxy still starts it.
    padlume_bus_manager_proxy_new(
        bus,
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
        bus::kBusName, bus::kManagerPath, self->cancellable_, onManagerReady, self);
  }

  static void onManagerReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    PadlumeBusManager* manager = padlume_bus_manager_proxy_new_finish(result, &raw);
    ErrorPtr error(raw);
    if (cancelled(error.get())) return;
    auto* self = static_cast<ServiceClient*>(data);
    if (manager == nullptr) {
      self->reportTrouble(callErrorOf(error.get()), true);
      return;
    }
    self->manager_ = G_OBJECT(manager);
    // The timer begins only once there is a proxy to call through, and the first wake follows at
    // once instead of 15 seconds later. That first call starts a service that is not running, and
    // true makes its failure reported in any case.
    self->keepAlive_ = g_timeout_add_seconds(kKeepAliveSeconds, onKeepAlive, self);
    self->wake(true);
  }

  static void onObjectsReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
    GError* raw = nullptr;
    GDBusObjectManager* objects = padlume_bus_object_manager_client_new_finish(result, &raw);
    ErrorPtr error(raw);
    if (cancelled(error.get())) return;
    auto* self = static_cast<ServiceClient*>(data);
    if (objects == nullptr) {
      self->reportTrouble(callErrorOf(error.get()), true);
      return;
    }
    self->objects_ = objects;
    // The signals are connected before the present objects are listed, so a controller that comes
    // later is announced by the signal and one already there by the loop.
    g_signal_connect(objects, "object-added", G_CALLBACK(onObjectAdded), self);
    g_signal_connect(objects, "object-removed", G_CALLBACK(onObjectRemoved), self);
    g_signal_connect(objects, "interface-proxy-properties-changed", G_CALLBACK(onPropertiesChanged),
                     self);
    // The list and each object in it are references of our own. announce() copies what it needs,
    // so all of them can be dropped right after the loop.
    GList* listed = g_dbus_object_manager_get_objects(objects);
    for (GList* item = listed; item != nullptr; item = item->next) {
      self->announce(G_DBUS_OBJECT(item->data));
    }
    g_list_free_full(listed, g_object_unref);
  }

  static void onAppeared(GDBusConnection* /*bus*/, const gchar* /*name*/, const gchar* /*owner*/,
                         gpointer data) {
    auto* self = static_cast<ServiceClient*>(data);
    self->running_ = true;
    // Forgets the last trouble, so that the same failure after a working spell is reported again
    // and not taken for a repeat.
    self->trouble_.reset();
    if (self->events_.appeared) self->events_.appeared();
  }

  // Also called once at the start when the name has no owner: only a
  // service that was running has left.
  static void onVanished(GDBusConnection* /*bus*/, const gchar* /*name*/, gpointer data) {
    auto* self = static_cast<ServiceClient*>(data);
    if (!self->running_) return;
    self->running_ = false;
    if (self->events_.vanished) self->events_.vanished();
  }

  static void onObjectAdded(GDBusObjectManager* /*objects*/, GDBusObject* object, gpointer data) {
    static_cast<ServiceClient*>(data)->announce(object);
  }

  static void onObjectRemoved(GDBusObjectManager* /*objects*/, GDBusObject* object, gpointer data) {
    auto* self = static_cast<ServiceClient*>(data);
    PadlumeBusController* controller =
        padlume_bus_object_peek_controller(PADLUME_BUS_OBJECT(object));
    // The object may lack the controller interface, and the peek then gives null. What it does
    // give is borrowed and must not be released.
    if (controller == nullptr) return;
    std::string usbPath = stringOrEmpty(padlume_bus_controller_get_usb_path(controller));
    // announce() passes over a controller without a USB path, so there is no removal to tell of
    // either.
    if (!usbPath.empty() && self->events_.removed) self->events_.removed(usbPath);
  }

  static void onPropertiesChanged(GDBusObjectManagerClient* /*objects*/, GDBusObjectProxy* object,
                                  GDBusProxy* /*proxy*/, GVariant* /*changed*/,
                                  const gchar* const* /*invalidated*/, gpointer data) {
    // Reads the whole controller again and sends it through `added`, whichever property changed,
    // so receivers must take a path they already have as an update.
    static_cast<ServiceClient*>(data)->announce(G_DBUS_OBJECT(object));
  }

  static gboolean onKeepAlive(gpointer data) {
    // The timer reports with false, so that a service which stays down is not announced as new
    // trouble every 15 seconds.
    static_cast<ServiceClient*>(data)->wake(false);
    return G_SOURCE_CONTINUE;
  }
};

// The client does nothing until start(). The cancellable is a reference of its own, replaced in
// retry() and dropped in the destructor.
ServiceClient::ServiceClient(Events events)
    : events_(std::move(events)), cancellable_(g_cancellable_new()) {}

ServiceClient::~ServiceClient() {
  // Every answer still on its way finds the cancellation and leaves this
  // object alone.
  g_cancellable_cancel(cancellable_);
  // Comes after the cancellation, and takes away the timer, the name watch and the signal
  // handlers, which the cancellable does not stop and which hold this object as their data.
  forgetConnection();
  g_object_unref(cancellable_);
}

// Leaves the client as it was before start(), except for the cancellable, which its two callers
// look after, and the last trouble. Each member is set back to null or 0, so it may run with only
// some of them set, as when one proxy failed and the other came.
void ServiceClient::forgetConnection() {
  if (keepAlive_ != 0) g_source_remove(keepAlive_);
  keepAlive_ = 0;
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  watch_ = 0;
  if (objects_ != nullptr) {
    // Dropping our reference need not end the object manager, as others may still hold it; its
    // signals must not reach this client afterwards.
    g_signal_handlers_disconnect_by_data(objects_, this);
    g_object_unref(objects_);
    objects_ = nullptr;
  }
  if (manager_ != nullptr) g_object_unref(manager_);
  manager_ = nullptr;
  if (bus_ != nullptr) g_object_unref(bus_);
  bus_ = nullptr;
  running_ = false;
}

void ServiceClient::start() { g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, Callbacks::onBus, this); }

void ServiceClient::retry() {
  // With a manager proxy the connection stands, and a call is enough to make the bus try the
  // service again.
  if (manager_ != nullptr) {
    wake(true);
    return;
  }
  // The connection or a proxy failed: everything anew, the calls still on
  // their way to the old ones cancelled.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  // A cancelled cancellable stays cancelled, so start() needs a new one, or each of its calls
  // would fail at once. Calls under way keep the old one alive themselves.
  cancellable_ = g_cancellable_new();
  forgetConnection();
  start();
}

void ServiceClient::reportTrouble(const CallError& error, bool retried) {
  // Says a trouble once per error name unless the user asked. If the keep-alive meets the same
  // name at 15, 30 and 45 seconds, only the first is passed on. An unset trouble_ differs from an
  // empty name, so a first connection failure without a name is reported too.
  if (!retried && trouble_ == error.name) return;
  trouble_ = error.name;
  if (events_.failed) events_.failed(error);
}

void ServiceClient::wake(bool retried) {
  if (manager_ == nullptr) return;
  // The empty port asks for the profile for all ports. The answer itself is not used: the call
  // matters because it reaches the service, and a refusal in the service's own name, such as no
  // such profile, shows just as well that it is running.
  padlume_bus_manager_call_get_profile(
      PADLUME_BUS_MANAGER(manager_), "", G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, onFinished,
      finishing([this, retried](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        CharsPtr text;
        gchar* out = nullptr;
        (void)padlume_bus_manager_call_get_profile_finish(PADLUME_BUS_MANAGER(source), &out, result,
                                                          &raw);
        text.reset(out);
        ErrorPtr error(raw);
        // A cancelled call must leave before `this` is used, since the client may be gone by then.
        if (cancelled(error.get()) || !error) return;
        CallError trouble = callErrorOf(error.get());
        if (!fromTheService(trouble)) reportTrouble(trouble, retried);
      }));
}

void ServiceClient::announce(GDBusObject* object) const {
  PadlumeBusController* proxy = padlume_bus_object_peek_controller(PADLUME_BUS_OBJECT(object));
  if (proxy == nullptr) return;
  Controller controller{
      .objectPath = g_dbus_object_get_object_path(object),
      .usbPath = stringOrEmpty(padlume_bus_controller_get_usb_path(proxy)),
      .node = stringOrEmpty(padlume_bus_controller_get_node(proxy)),
      .manufacturer = stringOrEmpty(padlume_bus_controller_get_manufacturer(proxy)),
      .product = stringOrEmpty(padlume_bus_controller_get_product(proxy)),
      .serial = stringOrEmpty(padlume_bus_controller_get_serial(proxy)),
      .driver = stringOrEmpty(padlume_bus_controller_get_driver(proxy)),
      .access = stringOrEmpty(padlume_bus_controller_get_access(proxy)),
  };
  // Removal and the session's list know a controller by its USB path, so one without a path is not
  // announced. Should the path come later, the property change announces it then.
  if (controller.usbPath.empty()) return;
  if (events_.added) events_.added(std::move(controller));
}

namespace {

// polkit may ask for a password: the calls that change something wait for
// as long as the user takes, and ask polkit to let the user answer.
constexpr auto kInteractive = G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION;
// GDBus takes G_MAXINT as no timeout at all. With -1 the default would apply, and the call would
// fail while the user is still typing a password.
constexpr int kNoTimeout = G_MAXINT;

}  // namespace

// Answers through `done` once, with two things to know: it may be called before apply() returns,
// when the controller is not there, and it is not called at all when the client is destroyed or
// starts over in the meantime.
void ServiceClient::apply(const std::string& objectPath, const std::string& profile,
                          std::function<void(CallResult<std::vector<AppliedLine>>)> done) {
  ObjectPtr<GDBusInterface> interface(
      objects_ == nullptr ? nullptr
                          : g_dbus_object_manager_get_interface(objects_, objectPath.c_str(),
                                                                controllerInterface()));
  // Null when the object manager is not ready yet, or when the controller has left since the
  // caller took its path.
  if (!interface) return done(notConnected<std::vector<AppliedLine>>());
  padlume_bus_controller_call_apply(
      PADLUME_BUS_CONTROLLER(interface.get()), profile.c_str(), kInteractive, kNoTimeout,
      cancellable_, onFinished,
      finishing([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        GVariant* out = nullptr;
        (void)padlume_bus_controller_call_apply_finish(PADLUME_BUS_CONTROLLER(source), &out, result,
                                                       &raw);
        ErrorPtr error(raw);
        if (cancelled(error.get())) return;
        if (error) return done(std::unexpected(callErrorOf(error.get())));
        // `out` is set only on success, so it is taken over after the error check. VariantPtr then
        // frees the answer, into which the texts below point.
        VariantPtr answer(out);
        std::vector<AppliedLine> lines;
        GVariantIter iter;
        g_variant_iter_init(&iter, answer.get());
        gint32 number = 0;
        const gchar* text = nullptr;
        GVariant* changes = nullptr;
        // The loop frees `changes` itself before each next step and at its end, and `text` is
        // borrowed from the answer. Both are therefore copied within the step, and leaving the
        // loop early would leave the last `changes` to be freed by hand.
        while (g_variant_iter_loop(&iter, "(i&s@a{sv})", &number, &text, &changes)) {
          lines.push_back(AppliedLine{number, text, changesOf(changes)});
        }
        done(std::move(lines));
      }));
}

// Reads the facts in one call, under the same terms as apply(): no timeout, polkit may ask the
// user, and `done` may come before the return or, after a cancellation, not at all.
void ServiceClient::inspect(const std::string& objectPath,
                            std::function<void(CallResult<Inspection>)> done) {
  ObjectPtr<GDBusInterface> interface(
      objects_ == nullptr ? nullptr
                          : g_dbus_object_manager_get_interface(objects_, objectPath.c_str(),
                                                                controllerInterface()));
  if (!interface) return done(notConnected<Inspection>());
  padlume_bus_controller_call_inspect(
      PADLUME_BUS_CONTROLLER(interface.get()), kInteractive, kNoTimeout, cancellable_, onFinished,
      finishing([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        GVariant* out = nullptr;
        (void)padlume_bus_controller_call_inspect_finish(PADLUME_BUS_CONTROLLER(source), &out,
                                                         result, &raw);
        ErrorPtr error(raw);
        if (cancelled(error.get())) return;
        if (error) return done(std::unexpected(callErrorOf(error.get())));
        VariantPtr facts(out);
        Inspection inspection;
        const gchar* text = nullptr;
        // A failed lookup leaves its variable alone, so each field is set only under its own
        // successful lookup. The shared `text` can otherwise still hold the fact before.
        if (g_variant_lookup(facts.get(), "Firmware", "&s", &text)) inspection.firmware = text;
        if (g_variant_lookup(facts.get(), "Serial", "&s", &text)) inspection.serial = text;
        if (g_variant_lookup(facts.get(), "Name", "&s", &text)) inspection.name = text;
        guchar profile = 0;
        if (g_variant_lookup(facts.get(), "Profile", "y", &profile)) inspection.profile = profile;
        done(std::move(inspection));
      }));
}

void ServiceClient::getProfile(const std::string& port,
                               std::function<void(CallResult<std::optional<std::string>>)> done) {
  // There are three outcomes: the text, an empty optional when the service says there is no such
  // profile, and an error for the rest. Reading changes nothing, so it goes without polkit
  // interaction and with the default timeout.
  if (manager_ == nullptr) return done(notConnected<std::optional<std::string>>());
  padlume_bus_manager_call_get_profile(
      PADLUME_BUS_MANAGER(manager_), port.c_str(), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_,
      onFinished, finishing([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        gchar* out = nullptr;
        (void)padlume_bus_manager_call_get_profile_finish(PADLUME_BUS_MANAGER(source), &out, result,
                                                          &raw);
        CharsPtr text(out);
        ErrorPtr error(raw);
        if (cancelled(error.get())) return;
        if (error) {
          CallError refusal = callErrorOf(error.get());
          if (refusal.name == bus::kErrorNoSuchProfile) return done(std::nullopt);
          return done(std::unexpected(std::move(refusal)));
        }
        done(std::optional<std::string>(text.get()));
      }));
}

void ServiceClient::setProfile(const std::string& port, const std::string& text,
                               std::function<void(CallResult<void>)> done) {
  // The text goes out as it is, without a check here; a refusal comes back as the error.
  if (manager_ == nullptr) return done(notConnected<void>());
  padlume_bus_manager_call_set_profile(
      PADLUME_BUS_MANAGER(manager_), port.c_str(), text.c_str(), kInteractive, kNoTimeout,
      cancellable_, onFinished,
      finishing([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        (void)padlume_bus_manager_call_set_profile_finish(PADLUME_BUS_MANAGER(source), result,
                                                          &raw);
        ErrorPtr error(raw);
        if (cancelled(error.get())) return;
        if (error) return done(std::unexpected(callErrorOf(error.get())));
        done({});
      }));
}

void ServiceClient::removeProfile(const std::string& port,
                                  std::function<void(CallResult<void>)> done) {
  if (manager_ == nullptr) return done(notConnected<void>());
  padlume_bus_manager_call_remove_profile(
      PADLUME_BUS_MANAGER(manager_), port.c_str(), kInteractive, kNoTimeout, cancellable_,
      onFinished, finishing([done = std::move(done)](GObject* source, GAsyncResult* result) {
        GError* raw = nullptr;
        (void)padlume_bus_manager_call_remove_profile_finish(PADLUME_BUS_MANAGER(source), result,
                                                             &raw);
        ErrorPtr error(raw);
        if (cancelled(error.get())) return;
        if (error) {
          CallError refusal = callErrorOf(error.get());
          // The wanted state, no profile for this port, is already reached, so this refusal is
          // answered as success.
          if (refusal.name == bus::kErrorNoSuchProfile) return done({});
          return done(std::unexpected(std::move(refusal)));
        }
        done({});
      }));
}

}  // namespace padlume::desktop
