// SPDX-License-Identifier: GPL-3.0-or-later
// The common frame of the device, transfer and exchange tests: a fake
// kernel with one controller node, writers for the log and the warnings,
// and the checks every test ends with.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "base/writer.h"
#include "protocol/frame.h"
#include "usb/device.h"
#include "usb/device_peer.h"
#include "usb/fake_kernel.h"
#include "usb/signals.h"

namespace padlume::usb::fake {

using namespace std::chrono_literals;

inline constexpr const char* kNode = "/dev/bus/usb/001/005";

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearInterruptedSignal();
    kernel.addNode(kNode);
  }

  void TearDown() override {
    if (device && peer(device).fd() >= 0) {
      EXPECT_EQ(kernel.urbsInFlight(), 0u) << "a URB was left in flight";
      EXPECT_FALSE(peer(device).urbInFlight());
    }
    device.reset();
    EXPECT_EQ(kernel.openDescriptors(), 0u) << "a descriptor was leaked";
    EXPECT_EQ(kernel.urbsInFlight(), 0u);
    EXPECT_TRUE(kernel.signalStateRestored()) << "signal mask or handlers not restored";
    EXPECT_EQ(kernel.violations(), std::vector<std::string>{});
    clearInterruptedSignal();
  }

  Result<std::unique_ptr<Device>> tryOpen(bool keepDetached = false,
                                          std::chrono::nanoseconds timeout = 1s,
                                          const std::string& path = kNode) {
    Opening opening = Device::Open(kernel, path, timeout, keepDetached, &log, kSysfsRoot, records);
    openReattach = opening.failedReattach;
    return std::move(opening.device);
  }

  // Opens the controller and forgets the calls Open made.
  void open(bool keepDetached = false, std::chrono::nanoseconds timeout = 1s) {
    auto opened = tryOpen(keepDetached, timeout);
    ASSERT_TRUE(opened) << opened.error().Message();
    device = std::move(*opened);
    kernel.clearCalls();
    log.clear();
  }

  FakeKernel kernel;
  StringWriter log;
  // Where a detach is recorded, if anywhere.
  DriverRecords* records = nullptr;
  // Why a failed open could not give the driver back, if it could not.
  std::optional<ReattachFailure> openReattach;
  std::unique_ptr<Device> device;
};

// A well-formed reply frame.
inline protocol::Frame replyFrame(uint8_t seq, uint8_t commandClass, uint8_t commandID,
                                  uint8_t status = protocol::kStatusSuccess,
                                  std::vector<uint8_t> args = {}) {
  protocol::Frame frame =
      protocol::EncodeRequest(seq, protocol::Request{commandClass, commandID, std::move(args)})
          .value();
  frame[0] = protocol::kReplyMessageID;
  frame[4] = status;  // outside the checksum
  return frame;
}

inline Completion arrives(const protocol::Frame& frame, std::chrono::nanoseconds delay = 0ns) {
  return Completion{std::vector<uint8_t>(frame.begin(), frame.end()), 0, delay, std::nullopt};
}

inline std::string txLine(uint8_t seq, const protocol::Request& request) {
  protocol::Frame frame = protocol::EncodeRequest(seq, request).value();
  return fmt::format("[usb] TX seq=0x{:02x} class=0x{:02x} cmd=0x{:02x}: {}\n", seq,
                     request.CommandClass, request.CommandID, hexBytes(frame));
}

// A reattach failure in a line a test can compare: "" when there is none.
inline std::string describe(const std::optional<ReattachFailure>& failure) {
  if (!failure) return "";
  if (failure->heldByAnotherProgram) return "held by another program: " + failure->driver;
  return "left without " + failure->driver + ": " + failure->cause.Message();
}

inline std::string rxLine(const protocol::Frame& frame) {
  return fmt::format("[usb] RX len=64: {}\n", hexBytes(frame));
}

}  // namespace padlume::usb::fake
