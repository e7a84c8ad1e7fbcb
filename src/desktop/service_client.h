// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop app's side of the system service's bus interface
// (io.github.padlume.Padlume1), through the proxies and the object manager
// client that gdbus-codegen makes from the interface file: the controllers
// as the service's object manager announces them, the service followed on
// the bus as it comes and goes, and the calls, each answered on the main
// loop.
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

// A refusal as the bus or the service sent it: its error name (empty for
// a failure of the connection itself) and its words.
struct CallError {
  std::string name;
  std::string message;
};

CallError callErrorOf(const GError* error);

template <typename T>
using CallResult = std::expected<T, CallError>;

// One line of a profile as Apply answered it.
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
    // The service took its name on the bus: it was started, restarted or
    // installed. What the app knew of it is to be asked again.
    std::function<void()> appeared;
    // The service left the bus, and its controllers with it.
    std::function<void()> vanished;
    // The bus could not be reached, or could not start the service: once
    // per new trouble, and again after each retry().
    std::function<void(CallError)> failed;
  };

  explicit ServiceClient(Events events);
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  // Connects to the system bus, follows the service's name and lists the
  // controllers, starting the service if it is not running.
  void start();
  // Starts over where the connection failed; else asks the bus to start
  // the service again.
  void retry();

  void apply(const std::string& objectPath, const std::string& profile,
             std::function<void(CallResult<std::vector<AppliedLine>>)> done);
  void inspect(const std::string& objectPath, std::function<void(CallResult<Inspection>)> done);
  // No profile there is an empty optional, not an error.
  void getProfile(const std::string& port,
                  std::function<void(CallResult<std::optional<std::string>>)> done);
  void setProfile(const std::string& port, const std::string& text,
                  std::function<void(CallResult<void>)> done);
  // Removing a profile that is not there is no error either.
  void removeProfile(const std::string& port, std::function<void(CallResult<void>)> done);

 private:
  struct Callbacks;
  friend struct Callbacks;

  // A call to the service, which starts it when it is not running: what
  // wakes it and what keeps it from leaving while the window is open.
  void wake(bool retried);
  void reportTrouble(const CallError& error, bool retried);
  void announce(GDBusObject* object) const;
  void forgetConnection();

  Events events_;
  GCancellable* cancellable_;
  GDBusConnection* bus_ = nullptr;
  guint watch_ = 0;
  GDBusObjectManager* objects_ = nullptr;
  GObject* manager_ = nullptr;  // PadlumeBusManager
  guint keepAlive_ = 0;
  bool running_ = false;
  // The error name last reported through failed, so that the keep-alive
  // does not say the same trouble again every time.
  std::optional<std::string> trouble_;
};

}  // namespace padlume::desktop
