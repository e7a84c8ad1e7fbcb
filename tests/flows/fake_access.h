// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted device-access pair for the front end's tests: a list of
// controllers, and per device path an Exchanger that answers each request
// with a scripted reply or error.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flows/device_access.h"
#include "protocol/frame.h"
#include "usb/sys.h"

namespace padlume::testing_support {

// One scripted answer: a reply, or an error for the exchange.
struct Answer {
  std::optional<protocol::Response> reply;
  std::optional<Error> err;
};

protocol::Response replyWith(uint8_t status, std::vector<uint8_t> args);
Answer ok(std::vector<uint8_t> args = {});
Answer status(uint8_t code);
Answer fails(const std::string& message);

// Healthy answers to the five inspection queries.
std::vector<Answer> inspectionAnswers(const std::string& name, const std::string& serial,
                                      std::vector<uint8_t> firmware, uint8_t profile);

struct FakeController {
  std::vector<Answer> answers;  // in order of the exchanges
  std::optional<Error> openError;
  // Every exchange throws this, as a library call deep down might.
  std::function<void()> throwOnExchange;
  // Runs at every exchange before it is answered, on the thread of the
  // exchange: a test holds a controller there to keep it working.
  std::function<void()> duringExchange;
  // Runs as it is closed, as the kernel binding its driver again would.
  std::function<void()> whenClosed;
  ListedFacts listed;  // what the list reads about it
  // What happened to it.
  std::vector<protocol::Request> sent;
  int opens = 0;
  int closes = 0;
  int describes = 0;
  std::chrono::nanoseconds timeout{};
  bool keepDetached = false;
  Writer* debug = nullptr;
};

class FakeAccess;

// Standard output that keeps apart what was written while any controller
// of `access` was open.
class WatchingWriter final : public Writer {
 public:
  explicit WatchingWriter(const FakeAccess& access) : access_(access) {}
  WriteResult Write(std::string_view bytes) override;
  std::string whileOpen;
  std::string all;

 private:
  const FakeAccess& access_;
};

class FakeAccess {
 public:
  std::vector<usb::DeviceInfo> devices;
  std::optional<Error> listError;
  std::map<std::string, FakeController> controllers;  // by device path
  // Counted from the service's loop and its workers at once.
  std::atomic<int> lists = 0;
  // The nodes that records of detached drivers name, and those whose
  // records were forgotten; without records, none.
  std::optional<std::vector<std::string>> recorded;
  std::vector<std::string> forgotten;
  // What a profile is read through: the live kernel (a test's files), or
  // a fake one.
  usb::Sys* files = &usb::liveSys();

  // Adds a listed controller at the given physical path and device node.
  FakeController& add(const std::string& physicalPath, const std::string& devicePath,
                      const std::string& product = "Razer Wolverine V2 Chroma");
  DeviceAccess access();
  int totalOpens() const;
  bool anyOpen() const;
};

}  // namespace padlume::testing_support
