// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop app's side of the system service's bus interface
// (io.github.padlume.Padlume1): the controllers as the service's object
// manager announces them, and the calls, each answered on the main loop.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "core/report.h"
#include "desktop/model/desktop_model.h"

namespace padlume::desktop {

// A refusal as the service sent it: its error name (empty for a failure
// of the bus itself) and its words.
struct CallError {
  std::string name;
  std::string message;
};

template <typename T>
using CallResult = std::expected<T, CallError>;

// The error from GDBus, its remote name taken off the message.
CallError callErrorOf(GError* error);

// One line of an applied profile: its number, its text and what it changed.
struct AppliedLine {
  int number = 0;
  std::string text;
  ChangeFacts changes;
};

// What Inspect read; each fact is there only when it was read.
struct Inspection {
  std::optional<std::string> firmware;
  std::optional<std::string> serial;
  std::optional<std::string> name;
  std::optional<uint8_t> profile;
};

class ServiceClient {
 public:
  struct Events {
    // A controller came, or its driver or access changed.
    std::function<void(Controller)> added;
    std::function<void(std::string usbPath)> removed;
    // The service left the bus, and its controllers with it.
    std::function<void()> vanished;
    // The service could not be reached, or the bus could not start it.
    std::function<void(CallError)> failed;
  };

  explicit ServiceClient(Events events);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Connects to the system bus and lists the controllers.
  void start();

  void apply(const std::string& objectPath, const std::string& profile,
             std::function<void(CallResult<std::vector<AppliedLine>>)> done);
  void inspect(const std::string& objectPath, std::function<void(CallResult<Inspection>)> done);
  // No profile there is an empty optional, not an error.
  void getProfile(const std::string& port,
                  std::function<void(CallResult<std::optional<std::string>>)> done);
  void setProfile(const std::string& port, const std::string& text,
                  std::function<void(CallResult<void>)> done);

 private:
  static void onManagerReady(GObject* source, GAsyncResult* result, gpointer data);
  static void onObjectAdded(GDBusObjectManager* manager, GDBusObject* object, gpointer data);
  static void onObjectRemoved(GDBusObjectManager* manager, GDBusObject* object, gpointer data);
  static void onPropertiesChanged(GDBusObjectManagerClient* manager, GDBusObjectProxy* object,
                                  GDBusProxy* proxy, GVariant* changed,
                                  const gchar* const* invalidated, gpointer data);
  static void onOwnerChanged(GObject* manager, GParamSpec* property, gpointer data);
  static void onStartAnswered(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean onKeepAlive(gpointer data);

  // Asks the bus to start the service; a refusal is said through failed.
  void startService();

  void announce(GDBusObject* object) const;
  using Reply = std::function<void(CallResult<GVariant*>)>;
  void call(const std::string& objectPath, const char* interface, const char* method,
            GVariant* parameters, const char* replyType, bool interactive, Reply reply);

  Events events_;
  GCancellable* cancellable_;
  GDBusObjectManager* manager_ = nullptr;
  guint keepAlive_ = 0;
};

}  // namespace padlume::desktop
