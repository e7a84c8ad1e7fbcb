// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/fake_access.h"

#include <algorithm>

namespace padlume::testing_support {

// DataSize takes the byte count of args, so a script must stay within 255 bytes: 256 would come
// out as 0. The command class and id are left alone here, because FakeExchanger::Exchange copies
// them from the request it answers.
protocol::Response replyWith(uint8_t status, std::vector<uint8_t> args) {
  protocol::Response r;
  r.Status = status;
  // Read before the move below, which leaves args without its bytes.
  r.DataSize = static_cast<uint8_t>(args.size());
  r.Args = std::move(args);
  return r;
}

Answer ok(std::vector<uint8_t> args) { return {replyWith(0x02, std::move(args)), std::nullopt}; }
Answer status(uint8_t code) { return {replyWith(code, {}), std::nullopt}; }
Answer fails(const std::string& message) { return {std::nullopt, Error::New(message)}; }

namespace {

// Low byte first, then a zero, which is little-endian UTF-16 for ASCII text only: "AB" becomes 41
// 00 42 00.
std::vector<uint8_t> utf16(const std::string& ascii) {
  std::vector<uint8_t> out;
  for (char c : ascii) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

// Lays out one name reply: four zero bytes, the announced length at index 4, then the chunk. An
// empty chunk still yields six bytes.
std::vector<uint8_t> nameChunk(uint8_t announced, std::vector<uint8_t> bytes) {
  std::vector<uint8_t> args(5 + std::max<size_t>(bytes.size(), 1), 0);
  args[4] = announced;
  std::copy(bytes.begin(), bytes.end(), args.begin() + 5);
  return args;
}

class FakeExchanger final : public Exchanger {
 public:
  explicit FakeExchanger(FakeController& c) : c_(c) {}
  Status Close() override {
    ++c_.closes;
    if (c_.whenClosed) c_.whenClosed();
    return {};
  }
  Result<protocol::Response> Exchange(const protocol::Request& request) override {
    // Taken before the push, so request n gets answers[n]. Clearing `sent` therefore replays the
    // script from its first answer.
    size_t index = c_.sent.size();
    c_.sent.push_back(request);
    if (c_.duringExchange) c_.duringExchange();
    if (c_.throwOnExchange) c_.throwOnExchange();
    if (index >= c_.answers.size()) return Fail(Error::New("no scripted answer"));
    const Answer& a = c_.answers[index];
    if (a.err) return Fail(*a.err);
    protocol::Response r = *a.reply;
    // Scripts don't know which command they will answer, so the reply echoes the request's class
    // and id.
    r.CommandClass = request.CommandClass;
    r.CommandID = request.CommandID;
    return r;
  }

 private:
  FakeController& c_;
};

}  // namespace

std::vector<Answer> inspectionAnswers(const std::string& name, const std::string& serial,
                                      std::vector<uint8_t> firmware, uint8_t profile) {
  std::vector<uint8_t> encoded = utf16(name);
  // The encoded name is split after 40 bytes. A 25-letter name encodes to 50 bytes: 40 go into the
  // first chunk, 10 into the second, which is then padded with zeros to 40.
  size_t split = std::min<size_t>(40, encoded.size());
  std::vector<uint8_t> first(encoded.begin(), encoded.begin() + static_cast<long>(split));
  std::vector<uint8_t> second(encoded.begin() + static_cast<long>(split), encoded.end());
  second.resize(40);
  std::vector<uint8_t> serialBytes(serial.begin(), serial.end());
  serialBytes.resize(22);
  // Both chunks announce the length of the whole name, not their own.
  auto announced = static_cast<uint8_t>(encoded.size());
  // Tests replace single answers by index: 0 firmware, 1 serial, 2 and 3 name, 4 profile.
  return {ok(std::move(firmware)), ok(std::move(serialBytes)), ok(nameChunk(announced, first)),
          ok(nameChunk(announced, second)), ok({profile})};
}

FakeController& FakeAccess::add(const std::string& physicalPath, const std::string& devicePath,
                                const std::string& product) {
  usb::DeviceInfo info;
  info.PhysicalPath = physicalPath;
  info.SysfsPath = "/sys/bus/usb/devices/" + physicalPath;
  info.DevicePath = devicePath;
  info.VendorID = 0x1532;
  info.ProductID = 0x0A2E;
  info.Manufacturer = "Razer";
  info.Product = product;
  devices.push_back(info);
  // Creates the entry on first use. References into the map stay valid as more controllers are
  // added, so tests can hold on to them.
  return controllers[devicePath];
}

// The callbacks capture `this`, so the FakeAccess must outlive what it returns. `files` and the
// presence of `recorded` are read now, not at a later call.
DeviceAccess FakeAccess::access() {
  DeviceAccess made{
      [this]() -> Result<std::vector<usb::DeviceInfo>> {
        ++lists;
        if (listError) return Fail(*listError);
        return devices;
      },
      [this](const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached,
             Writer* debug) -> Result<std::unique_ptr<Exchanger>> {
        FakeController& c = controllers[path];
        // Counts attempts, including one that openError then refuses.
        ++c.opens;
        c.timeout = timeout;
        c.keepDetached = keepDetached;
        c.debug = debug;
        if (c.openError) return Fail(*c.openError);
        return std::unique_ptr<Exchanger>(new FakeExchanger(c));
      },
      [this](const usb::DeviceInfo& info) {
        FakeController& c = controllers[info.DevicePath];
        ++c.describes;
        return c.listed;
      },
      files,
  };
  if (recorded) {
    made.recordedNodes = [this] { return *recorded; };
    made.forgetRecords = [this](const std::string& path) { forgotten.push_back(path); };
  }
  return made;
}

bool FakeAccess::anyOpen() const {
  return std::any_of(controllers.begin(), controllers.end(),
                     [](const auto& entry) { return entry.second.opens > entry.second.closes; });
}

WriteResult WatchingWriter::Write(std::string_view bytes) {
  if (access_.anyOpen()) whileOpen.append(bytes);
  all.append(bytes);
  return {bytes.size(), std::nullopt};
}

int FakeAccess::totalOpens() const {
  int total = 0;
  for (const auto& [path, c] : controllers) total += c.opens;
  return total;
}

}  // namespace padlume::testing_support
