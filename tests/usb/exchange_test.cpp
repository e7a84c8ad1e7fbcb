// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <climits>

#include "usb/usb_fixture.h"

namespace padlume::usb::fake {
namespace {

using Calls = std::vector<std::string>;
using protocol::Frame;
using protocol::Request;
using std::chrono::nanoseconds;

const Request kStatic{0x0F, 0x02, {0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0xFF, 0x00, 0xFF}};

std::string staleLine(uint8_t seq, uint8_t cls, uint8_t cmd, uint8_t wantSeq) {
  return fmt::format(
      "[usb] RX stale seq=0x{:02x} class=0x{:02x} cmd=0x{:02x} (want seq=0x{:02x} "
      "class=0x0f cmd=0x02)\n",
      seq, cls, cmd, wantSeq);
}

// An IN transfer that nothing completes within any test's time limit.
Completion silence() { return {.delay = 24h}; }

const std::string kRetryLine = "[usb] retrying class=0x0f cmd=0x02 after stale reply\n";

class ExchangeTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    open();
    start = kernel.clock();
  }

  // The sequence numbers of the request frames sent so far.
  std::vector<int> sentSeqs() const {
    std::vector<int> seqs;
    for (const auto& frame : kernel.sent()) seqs.push_back(frame[2]);
    return seqs;
  }

  nanoseconds elapsed() const { return kernel.clock() - start; }

  nanoseconds start{};
};

TEST_F(ExchangeTest, AQuietExchangeLogsOneLineEachWay) {
  const Frame reply = replyFrame(1, 0x0F, 0x02, protocol::kStatusSuccess, {0xAB});
  kernel.queueIn(arrives(reply, 3ms));
  auto response = device->Exchange(kStatic);
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(response->Seq, 1);
  EXPECT_TRUE(response->OK());
  EXPECT_EQ(response->Args, std::vector<uint8_t>{0xAB});
  EXPECT_EQ(response->Raw, reply);
  ASSERT_EQ(kernel.sent().size(), 1u);
  const Frame want = protocol::EncodeRequest(1, kStatic).value();
  EXPECT_EQ(kernel.sent()[0], std::vector<uint8_t>(want.begin(), want.end()));
  EXPECT_EQ(log.str(), txLine(1, kStatic) + rxLine(reply));
  EXPECT_EQ(peer(device).seq(), 1);
}

// The work of one exchange, counted: each way a look at the signal
// descriptor, one submission, one wait and one reap, and the clock read for
// the deadline, before each submission and after each wait (and after each
// log line, which may have blocked).
TEST_F(ExchangeTest, AnExchangeMakesOneSubmitWaitAndReapEachWay) {
  struct Case {
    const char* name;
    bool verbose;
    int clockReads;
  };
  for (Case c : {Case{"quiet", false, 5}, Case{"verbose", true, 7}}) {
    SCOPED_TRACE(c.name);
    device.reset();
    auto opened = Device::Open(kernel, kNode, 1s, false, c.verbose ? &log : nullptr).device;
    ASSERT_TRUE(opened);
    device = std::move(*opened);
    kernel.clearCalls();
    kernel.queueOut({.delay = 1ms});
    kernel.queueIn(arrives(replyFrame(1, 0x0F, 0x02), 3ms));
    ASSERT_TRUE(device->Exchange(kStatic));
    EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x01", "epoll_wait", "REAPNDELAY",
                                     "read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY"}));
    EXPECT_EQ(kernel.clockReads(), c.clockReads);
  }
}

TEST_F(ExchangeTest, SequenceNumbersRunFromOneTo255AndSkipZero) {
  for (int i = 1; i <= 256; ++i) {
    const auto seq = static_cast<uint8_t>(i == 256 ? 1 : i);
    kernel.queueIn(arrives(replyFrame(seq, 0x0F, 0x02)));
    auto response = device->Exchange(kStatic);
    ASSERT_TRUE(response) << i << ": " << response.error().Message();
  }
  std::vector<int> seqs = sentSeqs();
  EXPECT_EQ(seqs[0], 0x01);
  EXPECT_EQ(seqs[254], 0xFF);
  EXPECT_EQ(seqs[255], 0x01);

  // A request the encoder refuses still uses up a number.
  auto refused = device->Exchange(Request{0x0F, 0x02, std::vector<uint8_t>(51)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "argument length 51 exceeds maximum 50 bytes");
  kernel.queueIn(arrives(replyFrame(3, 0x0F, 0x02)));
  ASSERT_TRUE(device->Exchange(kStatic));
  EXPECT_EQ(sentSeqs().back(), 3);
}

TEST_F(ExchangeTest, EmptyShortAndForeignFramesAreSkipped) {
  const Frame reply = replyFrame(1, 0x0F, 0x02);
  Frame echo = protocol::EncodeRequest(1, kStatic).value();
  kernel.queueIn({.data = {}});
  kernel.queueIn({.data = std::vector<uint8_t>(reply.begin(), reply.begin() + 10)});
  kernel.queueIn(arrives(echo));
  kernel.queueIn({.data = {}});
  kernel.queueIn(arrives(reply));
  auto response = device->Exchange(kStatic);
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(log.str(), txLine(1, kStatic) + "[usb] RX skip len=10 msg=0x10\n" +
                           "[usb] RX skip len=64 msg=0x0f\n" + rxLine(reply));
}

TEST_F(ExchangeTest, AReplyToAnotherRequestIsStale) {
  const Frame otherCommand = replyFrame(1, 0x0F, 0x03);
  const Frame otherClass = replyFrame(1, 0x0E, 0x02);
  const Frame reply = replyFrame(1, 0x0F, 0x02);
  kernel.queueIn(arrives(otherCommand));
  kernel.queueIn(arrives(otherClass, 20ms));
  kernel.queueIn(arrives(reply, 20ms));
  auto response = device->Exchange(kStatic);
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(log.str(), txLine(1, kStatic) + rxLine(otherCommand) + staleLine(1, 0x0F, 0x03, 1) +
                           rxLine(otherClass) + staleLine(1, 0x0E, 0x02, 1) + rxLine(reply));
  EXPECT_EQ(kernel.sent().size(), 1u);
}

TEST_F(ExchangeTest, AnEarlierRequestsLateReplyIsStale) {
  kernel.queueIn(arrives(replyFrame(1, 0x0F, 0x02)));
  ASSERT_TRUE(device->Exchange(kStatic));
  log.clear();
  const Frame late = replyFrame(1, 0x0F, 0x02);
  const Frame reply = replyFrame(2, 0x0F, 0x02);
  kernel.queueIn(arrives(late));
  kernel.queueIn(arrives(reply, 1ms));
  auto response = device->Exchange(kStatic);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->Seq, 2);
  EXPECT_EQ(log.str(),
            txLine(2, kStatic) + rxLine(late) + staleLine(1, 0x0F, 0x02, 2) + rxLine(reply));
}

// Attempt 1 gives the matching reply 150 ms after the stale one, then the
// request is sent once more and waited for until the exchange deadline.
TEST_F(ExchangeTest, StaleReplyThenSilenceRetriesOnceUntilTheDeadline) {
  const Frame stale = replyFrame(1, 0x0F, 0x03);
  kernel.queueIn(arrives(stale, 100ms));
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt IN 0x81: connection timed out");
  EXPECT_TRUE(response.error().Is(ETIMEDOUT));
  EXPECT_EQ(sentSeqs(), (std::vector<int>{1, 2}));
  // Each OUT wait ends at once: the request is taken as soon as it is sent.
  EXPECT_EQ(kernel.waitTimeouts(), (std::vector<int>{1000, 1000, 150, 750, 750}));
  EXPECT_EQ(elapsed(), 1s);
  EXPECT_EQ(log.str(), txLine(1, kStatic) + rxLine(stale) + staleLine(1, 0x0F, 0x03, 1) +
                           kRetryLine + txLine(2, kStatic));
}

TEST_F(ExchangeTest, AStaleReplyNearTheDeadlineExtendsNothingAndIsNotRetried) {
  const Frame stale = replyFrame(1, 0x0F, 0x03);
  kernel.queueIn(arrives(stale, 900ms));
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt IN 0x81: connection timed out");
  EXPECT_EQ(kernel.waitTimeouts(), (std::vector<int>{1000, 1000, 100}));
  EXPECT_EQ(elapsed(), 1s);
  EXPECT_EQ(log.str(), txLine(1, kStatic) + rxLine(stale) + staleLine(1, 0x0F, 0x03, 1));
}

TEST_F(ExchangeTest, AStaleReplyInTheSecondAttemptShortensNothing) {
  const Frame stale1 = replyFrame(1, 0x0F, 0x03);
  const Frame stale2 = replyFrame(1, 0x0F, 0x02);  // attempt 1's reply, too late
  kernel.queueIn(arrives(stale1, 100ms));
  kernel.queueIn(silence());
  kernel.queueIn(arrives(stale2, 100ms));
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt IN 0x81: connection timed out");
  EXPECT_EQ(sentSeqs(), (std::vector<int>{1, 2}));
  EXPECT_EQ(kernel.waitTimeouts(), (std::vector<int>{1000, 1000, 150, 750, 750, 650}));
  EXPECT_EQ(elapsed(), 1s);
  EXPECT_EQ(log.str(), txLine(1, kStatic) + rxLine(stale1) + staleLine(1, 0x0F, 0x03, 1) +
                           kRetryLine + txLine(2, kStatic) + rxLine(stale2) +
                           staleLine(1, 0x0F, 0x02, 2));
}

TEST_F(ExchangeTest, ADecodeErrorIsReturnedUnchangedAndRetriedOnlyAfterAStaleReply) {
  Frame corrupt = replyFrame(1, 0x0F, 0x02);
  corrupt[62] ^= 0xFF;
  const std::string want = fmt::format("checksum mismatch: got 0x{:02x}, want 0x{:02x}",
                                       corrupt[62], static_cast<uint8_t>(corrupt[62] ^ 0xFF));
  kernel.queueIn(arrives(corrupt));
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), want);
  EXPECT_EQ(kernel.sent().size(), 1u);

  log.clear();
  const Frame stale = replyFrame(1, 0x0F, 0x02);
  Frame corrupt3 = replyFrame(2, 0x0F, 0x02);
  corrupt3[62] ^= 0xFF;
  const Frame reply = replyFrame(3, 0x0F, 0x02);
  kernel.queueIn(arrives(stale));
  kernel.queueIn(arrives(corrupt3, 10ms));
  kernel.queueIn(arrives(reply, 10ms));
  response = device->Exchange(kStatic);
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(response->Seq, 3);
  EXPECT_EQ(log.str(), txLine(2, kStatic) + rxLine(stale) + staleLine(1, 0x0F, 0x02, 2) +
                           rxLine(corrupt3) + kRetryLine + txLine(3, kStatic) + rxLine(reply));
}

// With or without a log line in between, the check after a read counts from
// after that read's wait.
TEST_F(ExchangeTest, NoTimeLeftBetweenReadsEndsTheAttempt) {
  for (bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "verbose" : "quiet");
    device.reset();
    auto opened = Device::Open(kernel, kNode, 1s, false, verbose ? &log : nullptr).device;
    ASSERT_TRUE(opened);
    device = std::move(*opened);
    start = kernel.clock();
    const std::vector<uint8_t> shortFrame = {0x10, 0x00, 0x01};
    kernel.queueIn({.data = shortFrame, .delay = 1s});
    auto response = device->Exchange(kStatic);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().Message(),
              fmt::format("timed out waiting for 0x10 reply for seq=0x{:02x}", peer(device).seq()));
    EXPECT_EQ(elapsed(), 1s);
  }
}

// A log writer that blocks (a full pipe, a slow terminal) while time runs on.
class SlowWriter final : public Writer {
 public:
  SlowWriter(FakeKernel& kernel, std::string trigger, nanoseconds cost)
      : kernel_(kernel), trigger_(std::move(trigger)), cost_(cost) {}
  WriteResult Write(std::string_view bytes) override {
    if (bytes.find(trigger_) != std::string_view::npos) kernel_.advance(cost_);
    return {bytes.size(), std::nullopt};
  }

 private:
  FakeKernel& kernel_;
  std::string trigger_;
  nanoseconds cost_;
};

// The check before sending reads the clock: a deadline that passed while
// the frame was encoded or logged sends nothing, and the run says so.
TEST_F(ExchangeTest, NoTimeLeftBeforeSendingSendsNothing) {
  struct Case {
    const char* name;
    nanoseconds timeout;
    bool verbose;
    nanoseconds logCost;      // the TX line blocks this long
    nanoseconds timePerCall;  // every call into the kernel takes this long
  };
  for (Case c : {Case{"a log line that blocks", 1s, true, 2s, 0ns},
                 Case{"a limit shorter than the encoding takes", 1ns, false, 0ns, 30ns},
                 Case{"the same with the log on", 1ns, true, 0ns, 30ns}}) {
    SCOPED_TRACE(c.name);
    device.reset();
    kernel.setTimePerCall(c.timePerCall);
    SlowWriter slow(kernel, "TX seq=0x01", c.logCost);
    auto opened = Device::Open(kernel, kNode, c.timeout, false, c.verbose ? &slow : nullptr).device;
    ASSERT_TRUE(opened);
    device = std::move(*opened);
    kernel.clearCalls();
    auto response = device->Exchange(kStatic);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().Message(), "timed out before TX seq=0x01");
    EXPECT_EQ(kernel.calls(), Calls{});
    EXPECT_TRUE(kernel.sent().empty());
    EXPECT_TRUE(device->Close());  // before the writer goes
    kernel.setTimePerCall(0ns);
  }
}

// A controller that sends input reports without end and never a reply: the
// loop of reads is as busy as it can be, and the deadline still holds to
// within one read, whether the time goes into the calls or into log lines.
TEST_F(ExchangeTest, AFloodOfInputReportsEndsAtTheDeadline) {
  struct Case {
    const char* name;
    nanoseconds timePerCall;
    nanoseconds skipLineCost;
  };
  for (Case c : {Case{"quiet, each call 20 us", 20us, 0ns},
                 Case{"each skip line blocking 3 ms", 0ns, 3ms}}) {
    SCOPED_TRACE(c.name);
    device.reset();
    kernel.setTimePerCall(c.timePerCall);
    SlowWriter slow(kernel, "RX skip", c.skipLineCost);
    auto opened = Device::Open(kernel, kNode, 500ms, false, &slow).device;
    ASSERT_TRUE(opened);
    device = std::move(*opened);
    for (int i = 0; i < 30000; ++i) kernel.queueIn({.data = std::vector<uint8_t>(18, 0x20)});
    start = kernel.clock();
    auto response = device->Exchange(kStatic);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().Message(), "timed out waiting for 0x10 reply for seq=0x01");
    EXPECT_GE(elapsed(), 500ms);
    // One read: a look at the signals, a submission, a wait, a reap and
    // the clock, or one skip line.
    EXPECT_LE(elapsed(), 500ms + std::max(8 * c.timePerCall, c.skipLineCost));
    EXPECT_TRUE(device->Close());
    kernel.setTimePerCall(0ns);
  }
}

TEST_F(ExchangeTest, FailedTransfersAreWrappedWithTheirEndpoint) {
  kernel.fail(Op::Submit, ENODEV);
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt OUT 0x01: USBDEVFS_SUBMITURB: no such device");
  EXPECT_TRUE(response.error().Is(ENODEV));

  kernel.queueIn({.data = std::vector<uint8_t>(64), .status = -EPIPE});
  response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(),
            "interrupt IN 0x81: URB completed with status -32 (broken pipe)");
  EXPECT_TRUE(response.error().Is(EPIPE));
}

// A request the controller got only part of cannot be answered: the exchange
// ends at once instead of waiting for a reply that is not coming.
TEST_F(ExchangeTest, AShortOutTransferFailsTheExchange) {
  kernel.queueOut({.actualLength = 40});
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt OUT 0x01: short write (40 of 64 bytes)");
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x01", "epoll_wait", "REAPNDELAY"}));
}

// A signal that came while nothing waited (during the detach, say) stops
// the request before it is submitted: nothing goes out, and the error says
// the OUT transfer did not happen.
TEST_F(ExchangeTest, ASignalBeforeTheRequestKeepsItFromBeingSent) {
  kernel.raise(SIGTERM);
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt OUT 0x01: interrupted system call");
  EXPECT_TRUE(kernel.sent().empty());
  EXPECT_EQ(interruptedSignal(), SIGTERM);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.driver(), "xpad");
}

// A stale reply would normally earn a retry; after a signal nothing more is
// sent, and the device is closed as after any failure.
TEST_F(ExchangeTest, ASignalEndsTheExchangeAndNothingMoreIsSent) {
  kernel.queueIn(arrives(replyFrame(1, 0x0F, 0x03)));
  // The waits for the request and the stale reply pass; the signal comes
  // while the next reply is awaited.
  kernel.queueWait({});
  kernel.queueWait({});
  kernel.queueWait({.elapse = 5ms, .signal = SIGINT});
  auto response = device->Exchange(kStatic);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().Message(), "interrupt IN 0x81: interrupted system call");
  EXPECT_TRUE(response.error().Is(EINTR));
  EXPECT_NE(log.str().find("RX stale"), std::string::npos);
  EXPECT_EQ(kernel.sent().size(), 1u);
  EXPECT_EQ(kernel.urbsInFlight(), 0u);
  EXPECT_EQ(interruptedSignal(), SIGINT);

  kernel.clearCalls();
  auto next = device->Exchange(kStatic);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().Message(), "interrupted system call");
  EXPECT_EQ(kernel.calls(), Calls{});

  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(),
            (Calls{"RELEASE", "CONNECT", "close", "close", "read signals", "close"}));
  EXPECT_EQ(kernel.driver(), "xpad");
  EXPECT_TRUE(kernel.signalStateRestored());
}

// The largest limit the command line accepts, on a clock that has run for a
// while: the deadline saturates, so the 150 ms after a stale reply still
// count from now rather than from a deadline wrapped into the past.
TEST_F(ExchangeTest, TheLargestTimeoutStillShortensTheWaitAfterAStaleReply) {
  device.reset();
  kernel.advance(10000s);
  auto opened = Device::Open(kernel, kNode, 2562047h, false, &log).device;
  ASSERT_TRUE(opened);
  device = std::move(*opened);
  start = kernel.clock();
  kernel.queueIn(arrives(replyFrame(1, 0x0F, 0x03), 1000h));
  kernel.queueIn(silence());
  kernel.queueIn(arrives(replyFrame(2, 0x0F, 0x02), 1ms));
  auto response = device->Exchange(kStatic);
  ASSERT_TRUE(response) << response.error().Message();
  EXPECT_EQ(response->Seq, 2);
  EXPECT_EQ(elapsed(), 1000h + 150ms + 1ms);
  EXPECT_EQ(kernel.waitTimeouts()[0], INT32_MAX);
}

}  // namespace
}  // namespace padlume::usb::fake
