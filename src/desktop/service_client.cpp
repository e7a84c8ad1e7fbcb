// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/service_client.h"

#include <climits>

#include "core/bus_names.h"
#include "core/values.h"
#include "desktop/glib_ptr.h"
#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// The service leaves the bus when no call came for a while and takes its
// objects with it; while the window is open a ping keeps it there, so the
// list stays live. The service's own idle time is longer than this.
constexpr guint kKeepAliveSeconds = 15;

std::string stringProperty(GDBusProxy* proxy, const char* name) {
  VariantPtr value(g_dbus_proxy_get_cached_property(proxy, name));
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return {};
  return g_variant_get_string(value.get(), nullptr);
}

std::optional<uint8_t> byteOf(GVariant* changes, const char* key) {
  guchar value = 0;
  if (!g_variant_lookup(changes, key, "y", &value)) return std::nullopt;
  return value;
}

// A line's changes as the service sent them, back into the core's values;
// what the service left out stays at its default.
ChangeFacts changesOf(GVariant* changes) {
  ChangeFacts facts;
  const gchar* mode = nullptr;
  if (g_variant_lookup(changes, "Mode", "&s", &mode)) {
    facts.kind = OperationKind::Lighting;
    if (const LightingModeEntry* entry = findLightingMode(mode)) facts.mode = entry->mode;
    GVariantIter* colours = nullptr;
    if (g_variant_lookup(changes, "Colours", "as", &colours)) {
      const gchar* text = nullptr;
      while (g_variant_iter_loop(colours, "&s", &text)) {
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
    VariantPtr args(g_variant_lookup_value(changes, "Args", G_VARIANT_TYPE_BYTESTRING));
    if (args) {
      gsize size = 0;
      const auto* bytes = static_cast<const uint8_t*>(
          g_variant_get_fixed_array(args.get(), &size, sizeof(uint8_t)));
      facts.request.Args.assign(bytes, bytes + size);
    }
  }
  auto led = byteOf(changes, "Led");
  auto varstore = byteOf(changes, "Varstore");
  if (led && varstore) facts.target = LightingTarget{*varstore, *led};
  return facts;
}

struct PendingCall {
  std::function<void(CallResult<GVariant*>)> reply;
};

}  // namespace

CallError callErrorOf(GError* error) {
  if (error == nullptr) return {{}, _("the service failed without saying why")};
  CharsPtr remote(g_dbus_error_get_remote_error(error));
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return {remote ? std::string(remote.get()) : std::string(), copy->message};
}

ServiceClient::ServiceClient(Events events)
    : events_(std::move(events)), cancellable_(g_cancellable_new()) {}

ServiceClient::~ServiceClient() {
  // Every answer still on its way finds the cancellation and leaves this
  // object alone.
  g_cancellable_cancel(cancellable_);
  if (keepAlive_ != 0) g_source_remove(keepAlive_);
  if (manager_ != nullptr) {
    g_signal_handlers_disconnect_by_data(manager_, this);
    g_object_unref(manager_);
  }
  g_object_unref(cancellable_);
}

// The manager is made without starting the service: GDBus would take some
// refusals to start it (no service file provides the name, a masked unit in
// systemd's older words) for a service yet to come and come up empty without
// a word, and give up on the others with the bus's own error name dropped.
// The service is started here once the manager is there, where the bus's
// answer says why it could not be.
void ServiceClient::start() {
  g_dbus_object_manager_client_new_for_bus(
      G_BUS_TYPE_SYSTEM, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, bus::kBusName,
      bus::kManagerPath, nullptr, nullptr, nullptr, cancellable_, onManagerReady, this);
}

void ServiceClient::onManagerReady(GObject* /*source*/, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GDBusObjectManager* manager = g_dbus_object_manager_client_new_for_bus_finish(result, &raw);
  ErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<ServiceClient*>(data);
  if (manager == nullptr) {
    if (self->events_.failed) self->events_.failed(callErrorOf(error.get()));
    return;
  }
  self->manager_ = manager;
  g_signal_connect(manager, "object-added", G_CALLBACK(onObjectAdded), self);
  g_signal_connect(manager, "object-removed", G_CALLBACK(onObjectRemoved), self);
  g_signal_connect(manager, "interface-proxy-properties-changed", G_CALLBACK(onPropertiesChanged),
                   self);
  g_signal_connect(manager, "notify::name-owner", G_CALLBACK(onOwnerChanged), self);
  GList* objects = g_dbus_object_manager_get_objects(manager);
  for (GList* item = objects; item != nullptr; item = item->next) {
    self->announce(G_DBUS_OBJECT(item->data));
  }
  g_list_free_full(objects, g_object_unref);
  self->keepAlive_ = g_timeout_add_seconds(kKeepAliveSeconds, onKeepAlive, self);
  CharsPtr owner(
      g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager)));
  if (!owner) self->startService();
}

void ServiceClient::startService() {
  GDBusConnection* bus =
      g_dbus_object_manager_client_get_connection(G_DBUS_OBJECT_MANAGER_CLIENT(manager_));
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "StartServiceByName",
                         g_variant_new("(su)", bus::kBusName, 0U), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_, onStartAnswered, this);
}

void ServiceClient::onStartAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
  ErrorPtr error(raw);
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<ServiceClient*>(data);
  // Started: its objects come through the manager, which follows the name.
  if (!error) return;
  if (self->events_.failed) self->events_.failed(callErrorOf(error.get()));
}

void ServiceClient::announce(GDBusObject* object) const {
  ObjectPtr<GDBusInterface> interface(
      g_dbus_object_get_interface(object, bus::kControllerInterface));
  if (!interface) return;
  auto* proxy = G_DBUS_PROXY(interface.get());
  Controller controller{
      .objectPath = g_dbus_object_get_object_path(object),
      .usbPath = stringProperty(proxy, "UsbPath"),
      .node = stringProperty(proxy, "Node"),
      .manufacturer = stringProperty(proxy, "Manufacturer"),
      .product = stringProperty(proxy, "Product"),
      .serial = stringProperty(proxy, "Serial"),
      .driver = stringProperty(proxy, "Driver"),
      .access = stringProperty(proxy, "Access"),
  };
  if (controller.usbPath.empty()) return;
  if (events_.added) events_.added(std::move(controller));
}

void ServiceClient::onObjectAdded(GDBusObjectManager* /*manager*/, GDBusObject* object,
                                  gpointer data) {
  static_cast<ServiceClient*>(data)->announce(object);
}

void ServiceClient::onObjectRemoved(GDBusObjectManager* /*manager*/, GDBusObject* object,
                                    gpointer data) {
  auto* self = static_cast<ServiceClient*>(data);
  ObjectPtr<GDBusInterface> interface(
      g_dbus_object_get_interface(object, bus::kControllerInterface));
  if (!interface) return;
  std::string usbPath = stringProperty(G_DBUS_PROXY(interface.get()), "UsbPath");
  if (!usbPath.empty() && self->events_.removed) self->events_.removed(usbPath);
}

void ServiceClient::onPropertiesChanged(GDBusObjectManagerClient* /*manager*/,
                                        GDBusObjectProxy* object, GDBusProxy* /*proxy*/,
                                        GVariant* /*changed*/, const gchar* const* /*invalidated*/,
                                        gpointer data) {
  static_cast<ServiceClient*>(data)->announce(G_DBUS_OBJECT(object));
}

void ServiceClient::onOwnerChanged(GObject* manager, GParamSpec* /*property*/, gpointer data) {
  auto* self = static_cast<ServiceClient*>(data);
  CharsPtr owner(
      g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager)));
  // A new owner's objects come as object-added of their own.
  if (!owner && self->events_.vanished) self->events_.vanished();
}

gboolean ServiceClient::onKeepAlive(gpointer data) {
  auto* self = static_cast<ServiceClient*>(data);
  self->call(bus::kManagerPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, false,
             [](CallResult<GVariant*> /*answer*/) {});
  return G_SOURCE_CONTINUE;
}

void ServiceClient::call(const std::string& objectPath, const char* interface, const char* method,
                         GVariant* parameters, const char* replyType, bool interactive,
                         Reply reply) {
  GDBusConnection* connection =
      manager_ == nullptr
          ? nullptr
          : g_dbus_object_manager_client_get_connection(G_DBUS_OBJECT_MANAGER_CLIENT(manager_));
  if (connection == nullptr) {
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    reply(std::unexpected(CallError{{}, _("the padlume service is not connected")}));
    return;
  }
  // polkit may ask for a password: the call waits for as long as the user
  // takes, and asks polkit to let the user answer.
  auto flags =
      interactive ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NONE;
  int timeout = interactive ? G_MAXINT : -1;
  auto* pending = new PendingCall{std::move(reply)};  // NOLINT(cppcoreguidelines-owning-memory)
  g_dbus_connection_call(
      connection, bus::kBusName, objectPath.c_str(), interface, method, parameters,
      replyType == nullptr ? nullptr : G_VARIANT_TYPE(replyType), flags, timeout, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
        GError* raw = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        ErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        if (answer == nullptr) {
          call->reply(std::unexpected(callErrorOf(error.get())));
          return;
        }
        VariantPtr owned(answer);
        call->reply(owned.get());
      },
      pending);
}

void ServiceClient::apply(const std::string& objectPath, const std::string& profile,
                          std::function<void(CallResult<std::vector<AppliedLine>>)> done) {
  call(objectPath, bus::kControllerInterface, "Apply", g_variant_new("(s)", profile.c_str()),
       "(a(isa{sv}))", true, [done = std::move(done)](CallResult<GVariant*> answer) {
         if (!answer) return done(std::unexpected(std::move(answer).error()));
         std::vector<AppliedLine> lines;
         GVariantIter* iter = nullptr;
         g_variant_get(*answer, "(a(isa{sv}))", &iter);
         gint32 number = 0;
         const gchar* text = nullptr;
         GVariant* changes = nullptr;
         while (g_variant_iter_loop(iter, "(i&s@a{sv})", &number, &text, &changes)) {
           lines.push_back(AppliedLine{number, text, changesOf(changes)});
         }
         g_variant_iter_free(iter);
         done(std::move(lines));
       });
}

void ServiceClient::inspect(const std::string& objectPath,
                            std::function<void(CallResult<Inspection>)> done) {
  call(objectPath, bus::kControllerInterface, "Inspect", nullptr, "(a{sv})", true,
       [done = std::move(done)](CallResult<GVariant*> answer) {
         if (!answer) return done(std::unexpected(std::move(answer).error()));
         VariantPtr facts(g_variant_get_child_value(*answer, 0));
         Inspection inspection;
         const gchar* text = nullptr;
         if (g_variant_lookup(facts.get(), "Firmware", "&s", &text)) inspection.firmware = text;
         if (g_variant_lookup(facts.get(), "Serial", "&s", &text)) inspection.serial = text;
         if (g_variant_lookup(facts.get(), "Name", "&s", &text)) inspection.name = text;
         guchar profile = 0;
         if (g_variant_lookup(facts.get(), "Profile", "y", &profile)) inspection.profile = profile;
         done(std::move(inspection));
       });
}

void ServiceClient::getProfile(const std::string& port,
                               std::function<void(CallResult<std::optional<std::string>>)> done) {
  call(bus::kManagerPath, bus::kManagerInterface, "GetProfile", g_variant_new("(s)", port.c_str()),
       "(s)", false, [done = std::move(done)](CallResult<GVariant*> answer) {
         if (!answer) {
           if (answer.error().name == bus::kErrorNoSuchProfile) return done(std::nullopt);
           return done(std::unexpected(std::move(answer).error()));
         }
         const gchar* text = nullptr;
         g_variant_get(*answer, "(&s)", &text);
         done(std::optional<std::string>(text));
       });
}

void ServiceClient::setProfile(const std::string& port, const std::string& text,
                               std::function<void(CallResult<void>)> done) {
  call(bus::kManagerPath, bus::kManagerInterface, "SetProfile",
       g_variant_new("(ss)", port.c_str(), text.c_str()), "()", true,
       [done = std::move(done)](CallResult<GVariant*> answer) {
         if (!answer) return done(std::unexpected(std::move(answer).error()));
         done({});
       });
}

}  // namespace padlume::desktop
