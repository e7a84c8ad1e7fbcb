// SPDX-License-Identifier: GPL-3.0-or-later
// The window's state apart from its widgets: the controllers the service
// announces, the one chosen, the lighting being edited, whether it still
// has to be sent and what was last applied from here. The widgets observe
// it and call into it; the bus client feeds it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/model/lighting.h"

namespace padlume::desktop {

// One controller object of the service, as its properties say.
struct Controller {
  std::string objectPath;
  std::string usbPath;
  std::string node;
  std::string manufacturer;
  std::string product;
  std::string serial;
  // The kernel driver bound to interface 0 ("xpad"), "" when none.
  std::string driver;
  // "granted", "denied", "missing" or "unknown".
  std::string access;
  bool operator==(const Controller&) const = default;
};

// A profile sent with Apply, and where to.
struct Applied {
  std::string usbPath;
  std::string profile;
  bool operator==(const Applied&) const = default;
};

class DesktopModel {
 public:
  using Listener = std::function<void()>;

  // Called after every change of state, in the order subscribed.
  void subscribe(Listener listener);

  // Ordered by USB path. A controller already listed at the same USB path
  // is replaced (its driver or access changed). With nothing chosen, the
  // first controller becomes the chosen one.
  void addController(Controller controller);
  // The choice is cleared when the chosen controller goes, then falls on
  // the first one left, if any; an Apply under way stays with its own.
  void removeController(std::string_view usbPath);
  // Every controller gone at once (the service left the bus).
  void clearControllers();
  const std::vector<Controller>& controllers() const { return controllers_; }

  Status choose(std::string_view usbPath);
  // nullptr when no controller is chosen.
  const Controller* chosen() const;

  const Lighting& lighting() const { return lighting_; }
  void setMode(LightingMode mode);
  Status setColourCount(int count);
  Status setColourText(int slot, const std::string& text);
  Status setBrightness(int level);

  // The user changed the lighting, and what it says now was not the last
  // thing applied from here to the chosen controller.
  bool hasUnsentChanges() const;
  // A controller is chosen, every colour in use is one, the changes are
  // unsent and no Apply is waiting for its answer.
  bool canApply() const;
  bool applying() const { return applying_.has_value(); }

  // What to send, and the model waits for its answer; an error when
  // canApply() is false.
  Result<Applied> beginApply();
  // The answer to the Apply that beginApply() began.
  void finishApply(bool succeeded);
  const std::optional<Applied>& lastApplied() const { return lastApplied_; }

 private:
  void changed();

  std::vector<Listener> listeners_;
  std::vector<Controller> controllers_;
  std::string chosen_;
  Lighting lighting_;
  bool edited_ = false;
  std::optional<Applied> applying_;
  std::optional<Applied> lastApplied_;
};

}  // namespace padlume::desktop
