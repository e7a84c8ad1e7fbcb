// SPDX-License-Identifier: GPL-3.0-or-later
// A profile applied through runWithAccess: once through the scripted device
// access, and once down to the fake kernel, which counts what the driver sees.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app.h"
#include "flows/front_end_run.h"
#include "usb/usb_fixture.h"

namespace padlume {
namespace {

using testing_support::fails;
using testing_support::FakeAccess;
using testing_support::ok;
using testing_support::Outcome;
using testing_support::runWith;
using testing_support::status;

// The report with its wrapped lines joined again.
std::string unwrapped(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

class ProfileFile {
 public:
  explicit ProfileFile(const std::string& text)
      : path_((std::filesystem::temp_directory_path() /
               ("padlume-apply-" + std::to_string(getpid()) + "-" + std::to_string(next_++)))
                  .string()) {
    std::ofstream(path_) << text;
  }
  ~ProfileFile() { std::filesystem::remove(path_); }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  static inline int next_ = 0;
  std::string path_;
};

// A failing line ends the profile on its controller, which is still closed
// once; the lines before it stay sent.
TEST(ApplyFlowTest, OneOpeningForTheWholeProfileAndAFailingLineStopsIt) {
  ProfileFile profile("rgb static FF00FF\n# then\nbrightness 2\nrgb off\n");
  FakeAccess fake;
  auto& c = fake.add("1-2", "/dev/bus/usb/001/005");
  c.answers = {ok(), fails("interrupt IN 0x81: connection timed out"), ok()};
  Outcome o = runWith({"apply", profile.path()}, fake.access());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(unwrapped(o.err), "Error: " + profile.path() +
                                  ":3: brightness 2: interrupt IN 0x81: connection timed out. "
                                  "Run \"padlume --help\" for commands. ");
  EXPECT_EQ(c.opens, 1);
  EXPECT_EQ(c.closes, 1);
  EXPECT_EQ(c.sent.size(), 2u);

  c.sent.clear();
  c.answers = {ok(), ok(), ok()};
  o = runWith({"apply", profile.path()}, fake.access());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "\xF0\x9F\x8E\xAE padlume\n\n"
            "[1] Razer Wolverine V2 Chroma (1532:0a2e)\n"
            "  USB path   1-2\n"
            "  Device     /dev/bus/usb/001/005\n"
            "Line 1: rgb static FF00FF\n"
            "Changes:\n"
            "  mode: static\n"
            "  colour: #FF00FF\n"
            "Line 3: brightness 2\n"
            "Changes:\n"
            "  brightness: 2/255 (0%)\n"
            "Line 4: rgb off\n"
            "Changes:\n"
            "  mode: off\n"
            "Profile applied.\n");
  EXPECT_EQ(c.opens, 2);
  EXPECT_EQ(c.closes, 2);
  EXPECT_EQ(c.sent.size(), 3u);

  // A reply that reports a failure stops it the same way.
  c.sent.clear();
  c.answers = {status(0x03)};
  o = runWith({"apply", profile.path()}, fake.access());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(unwrapped(o.err).find(":1: static #FF00FF failed with status failure."),
            std::string::npos)
      << o.err;
}

// Down at the kernel: a twenty-line profile takes the driver off once and
// gives it back once.
// The lines' replies and the closing message are written once the
// controller is closed, also when a line fails: output that blocks must not
// keep the gamepad detached.
TEST(ApplyFlowTest, NothingIsWrittenWhileTheControllerIsOpen) {
  ProfileFile profile("raw 0f 04 0105ff\nraw 0f 04 0105ff\nrgb off\n");
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "a failing line" : "all lines sent");
    FakeAccess fake;
    auto& c = fake.add("1-2", "/dev/bus/usb/001/005");
    c.answers = {ok({1}), ok({2}), fail ? fails("interrupt IN 0x81: connection timed out") : ok()};
    testing_support::WatchingWriter out(fake);
    StringWriter err;
    (void)runWithAccess({"apply", profile.path()}, out, err, fake.access());
    EXPECT_EQ(out.whileOpen, "");
    EXPECT_NE(out.all.find("Status"), std::string::npos) << out.all;
    EXPECT_EQ(out.all.find("Profile applied.") != std::string::npos, !fail) << out.all;
    EXPECT_EQ(c.closes, 1);
  }
}

TEST(ApplyFlowTest, ADriverIsDetachedAndReattachedOnceForManyLines) {
  using namespace usb::fake;
  std::string text;
  for (int i = 1; i <= 20; ++i) text += fmt::format("brightness {}\n", i);
  ProfileFile profile(text);
  usb::clearInterruptedSignal();
  FakeKernel kernel;
  kernel.addNode(kNode);
  for (uint8_t seq = 1; seq <= 20; ++seq) kernel.queueIn(arrives(replyFrame(seq, 0x0F, 0x04)));
  usb::DeviceInfo info;
  info.PhysicalPath = "1-2";
  info.DevicePath = kNode;

  class DeviceExchanger final : public Exchanger {
   public:
    explicit DeviceExchanger(std::unique_ptr<usb::Device> device) : device_(std::move(device)) {}
    Status Close() override { return device_->Close(); }
    Result<protocol::Response> Exchange(const protocol::Request& request) override {
      return device_->Exchange(request);
    }

   private:
    std::unique_ptr<usb::Device> device_;
  };
  DeviceAccess access{
      [&] { return Result<std::vector<usb::DeviceInfo>>(std::vector{info}); },
      [&](const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached,
          Writer* debug) -> Result<std::unique_ptr<Exchanger>> {
        auto device = TRY(usb::Device::Open(kernel, path, timeout, keepDetached, debug).device);
        return std::make_unique<DeviceExchanger>(std::move(device));
      },
      [](const usb::DeviceInfo&) { return ListedFacts{}; }};
  Outcome o = runWith({"apply", profile.path()}, access);
  EXPECT_EQ(o.status, 0) << o.err;
  auto count = [&](const std::string& call) {
    return std::count(kernel.calls().begin(), kernel.calls().end(), call);
  };
  EXPECT_EQ(count("open"), 1);
  EXPECT_EQ(count("DISCONNECT_CLAIM"), 1);
  EXPECT_EQ(count("CONNECT"), 1);
  EXPECT_EQ(count("SUBMIT 0x01"), 20);
  EXPECT_EQ(kernel.driver(), "xpad");
  EXPECT_EQ(kernel.openDescriptors(), 0u);
  EXPECT_EQ(kernel.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace padlume
