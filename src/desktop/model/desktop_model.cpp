// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/desktop_model.h"

#include <algorithm>

#include "desktop/model/translate.h"

namespace padlume::desktop {

// Holds the window's state and decides when an apply may be sent. Edits pass through the setters
// into lighting_, and a change that takes effect ends in changed(), which runs the listeners on
// the spot. Sending is a pair of calls: beginApply() fills applying_ with a USB path and profile
// text, and finishApply() must follow to empty it, moving it to lastApplied_ on success.
// hasUnsentChanges() compares the present profile text with lastApplied_, so edited_ stays set
// after an apply.
void DesktopModel::subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }

void DesktopModel::changed() {
  for (const Listener& listener : listeners_) listener();
}

void DesktopModel::addController(Controller controller) {
  // The list stays sorted by USB path, so one binary search finds either the entry to replace or
  // the place to insert.
  auto at = std::ranges::lower_bound(controllers_, controller.usbPath, {}, &Controller::usbPath);
  if (at != controllers_.end() && at->usbPath == controller.usbPath) {
    *at = std::move(controller);
  } else {
    controllers_.insert(at, std::move(controller));
  }
  if (chosen_.empty()) chosen_ = controllers_.front().usbPath;
  changed();
}

void DesktopModel::removeController(std::string_view usbPath) {
  auto at = std::ranges::find(controllers_, usbPath, &Controller::usbPath);
  if (at == controllers_.end()) return;
  controllers_.erase(at);
  if (chosen_ == usbPath) chosen_ = controllers_.empty() ? std::string() : controllers_[0].usbPath;
  changed();
}

void DesktopModel::clearControllers() {
  if (controllers_.empty()) return;
  controllers_.clear();
  chosen_.clear();
  changed();
}

Status DesktopModel::choose(std::string_view usbPath) {
  if (std::ranges::find(controllers_, usbPath, &Controller::usbPath) == controllers_.end()) {
    return std::unexpected(Error::Format("no controller at USB path {}", usbPath));
  }
  if (chosen_ != usbPath) {
    chosen_ = std::string(usbPath);
    changed();
  }
  return {};
}

const Controller* DesktopModel::chosen() const {
  auto at = std::ranges::find(controllers_, chosen_, &Controller::usbPath);
  return at == controllers_.end() ? nullptr : &*at;
}

void DesktopModel::setMode(LightingMode mode) {
  if (mode == lighting_.mode()) return;
  lighting_.setMode(mode);
  edited_ = true;
  changed();
}

Status DesktopModel::setColourCount(int count) {
  if (count == lighting_.colourCount()) return {};
  TRY(lighting_.setColourCount(count));
  edited_ = true;
  changed();
  return {};
}

Status DesktopModel::setColourText(int slot, const std::string& text) {
  // Compared in normal form: "#ff00ff" typed over a stored "#FF00FF" is no change and wakes no
  // listener.
  if (normalColourText(text) == lighting_.colourText(slot)) return {};
  TRY(lighting_.setColourText(slot, text));
  edited_ = true;
  changed();
  return {};
}

Status DesktopModel::setBrightness(int level) {
  if (level == lighting_.brightness()) return {};
  TRY(lighting_.setBrightness(level));
  edited_ = true;
  changed();
  return {};
}

bool DesktopModel::hasUnsentChanges() const {
  if (!edited_) return false;
  const Controller* controller = chosen();
  // One apply is remembered, with its path. After applying to A, choosing B makes the same
  // lighting unsent; choosing A again makes it sent.
  if (controller == nullptr || !lastApplied_ || lastApplied_->usbPath != controller->usbPath) {
    return true;
  }
  // A colour in use that does not parse gives no profile text. That counts as unsent, while
  // canApply() still refuses it.
  auto profile = lighting_.profileText();
  return !profile || *profile != lastApplied_->profile;
}

bool DesktopModel::canApply() const {
  return chosen() != nullptr && !applying_ && lighting_.profileText() && hasUnsentChanges();
}

Result<Applied> DesktopModel::beginApply() {
  const Controller* controller = chosen();
  if (controller == nullptr) return std::unexpected(Error::New("no controller is chosen"));
  if (applying_) return std::unexpected(Error::New("an apply is still under way"));
  std::string profile = TRY(lighting_.profileText());
  if (!hasUnsentChanges()) {
    return std::unexpected(Error::New("this lighting was applied to the controller already"));
  }
  applying_ = Applied{controller->usbPath, std::move(profile)};
  changed();
  return *applying_;
}

void DesktopModel::finishApply(bool succeeded) {
  if (!applying_) return;
  if (succeeded) lastApplied_ = std::move(applying_);
  // An optional that was moved from still holds a value, so without the reset applying() would
  // stay true after a success.
  applying_.reset();
  changed();
}

}  // namespace padlume::desktop
