// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <cerrno>
#include <climits>
#include <functional>

#include "usb/usb_fixture.h"

namespace padlume::usb::fake {
namespace {

using Calls = std::vector<std::string>;
using std::chrono::nanoseconds;

// Runs single interrupt transfers on an open device against a fake kernel, then checks the result,
// the ordered list of system calls, the timeouts given to epoll_wait and the fake clock. A test
// scripts the kernel first (replies, waits, failures, signals), calls the transfer, and compares
// afterwards. Opening clears the recorded calls, so an expected list starts with the transfer's
// own first call. The base fixture's TearDown closes the device and adds its own checks to each
// test: no URB in flight, no open descriptor, signal state restored.
class TransferTest : public UsbTest {
 protected:
  // The base SetUp has to come first: it adds the node that open() then opens.
  void SetUp() override {
    UsbTest::SetUp();
    open();
  }

  // Reads share one buffer, which is not cleared between calls. The default limit of 1s is why
  // tests that call this without an argument expect a first wait of 1000 ms.
  TransferResult readIn(nanoseconds timeout = 1s) {
    return peer(device).transfers().transferInterrupt(kEndpointIn, buffer, timeout);
  }

  std::array<uint8_t, 64> buffer{};
};

// Counts up from first, wrapping past 0xFF through the cast: bytes(10) is 0x10 to 0x19. Distinct
// neighbours make shifted data show up in a comparison.
std::vector<uint8_t> bytes(size_t n, uint8_t first = 0x10) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(first + i);
  return data;
}

// The epoll instance is ready while a completed URB waits to be reaped, so
// the wait ends at once and no time passes.
TEST_F(TransferTest, ACompletionAlreadyThereNeedsNoWait) {
  std::array<uint8_t, 64> frame{};
  frame.fill(0xA5);
  const nanoseconds start = kernel.clock();
  TransferResult out = peer(device).transfers().transferInterrupt(kEndpointOut, frame, 1s);
  ASSERT_FALSE(out.err) << out.err->Message();
  EXPECT_EQ(out.count, 64u);
  EXPECT_EQ(kernel.clock(), start);
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x01", "epoll_wait", "REAPNDELAY"}));
  // Asserted rather than expected, because indexing an empty list on the next line would be
  // undefined.
  ASSERT_EQ(kernel.sent().size(), 1u);
  EXPECT_EQ(kernel.sent()[0], std::vector<uint8_t>(frame.begin(), frame.end()));
}

TEST_F(TransferTest, ShortInTransferReturnsItsCountAndData) {
  const nanoseconds start = kernel.clock();
  kernel.queueIn({.data = bytes(10), .delay = 5ms});
  TransferResult in = readIn();
  ASSERT_FALSE(in.err);
  EXPECT_EQ(in.count, 10u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 10, bytes(10).begin()));
  // The wait is given the whole limit, 1000 ms, yet the clock moves by only the 5 ms the reply
  // took.
  EXPECT_EQ(kernel.waitTimeouts(), std::vector<int>{1000});
  EXPECT_EQ(kernel.clock() - start, 5ms);
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY"}));
}

TEST_F(TransferTest, ActualLengthIsClampedToTheBuffer) {
  struct Case {
    int actual;
    size_t want;
  };
  // 100 is more than the buffer holds and is cut to 64. -3 must become 0, since a plain conversion
  // to size_t would make it a huge count. 64 is the largest length that passes unchanged.
  for (Case c : {Case{100, 64}, Case{-3, 0}, Case{64, 64}}) {
    SCOPED_TRACE(c.actual);
    kernel.queueIn({.data = bytes(64), .actualLength = c.actual});
    TransferResult in = readIn();
    ASSERT_FALSE(in.err);
    EXPECT_EQ(in.count, c.want);
  }
}

TEST_F(TransferTest, ErrorStatusNamesTheSystemError) {
  // A URB's status is a negated errno, so -32 is EPIPE on Linux.
  kernel.queueIn({.data = bytes(4), .status = -32});
  TransferResult in = readIn();
  ASSERT_TRUE(in.err);
  EXPECT_EQ(in.err->Message(), "URB completed with status -32 (broken pipe)");
  ASSERT_NE(in.err->Cause(), nullptr);
  EXPECT_EQ(in.err->Cause()->Errnum(), EPIPE);
  // An error does not wipe the count: the bytes that arrived before the failure are still
  // reported.
  EXPECT_EQ(in.count, 4u);
}

TEST_F(TransferTest, ExpiredDeadlineDiscardsAtOnceAndStillReaps) {
  // With no time left there is no epoll_wait, but one non-blocking reap still looks for a finished
  // URB. After the discard the blocking reap is needed too, because the kernel holds the URB until
  // it is reaped.
  TransferResult in = readIn(0ns);
  ASSERT_TRUE(in.err);
  EXPECT_EQ(in.err->Message(), "connection timed out");
  EXPECT_EQ(in.err->Errnum(), ETIMEDOUT);
  EXPECT_EQ(in.count, 0u);
  EXPECT_EQ(kernel.calls(),
            (Calls{"read signals", "SUBMIT 0x81", "REAPNDELAY", "DISCARD", "REAP"}));
}

TEST_F(TransferTest, WaitsRoundTheTimeLeftDownButNeverBelowOneMillisecond) {
  struct Case {
    nanoseconds timeout;
    std::vector<int> waits;
  };
  // 2.9 ms waits 2 ms first; the 0.9 ms left would round down to 0 and make the loop spin, so it
  // waits 1 ms, 3 ms in all. 400 us is raised to 1 ms in the same way, and 20 ms fits in one wait.
  const Case cases[] = {
      {2900us, {2, 1}},
      {400us, {1}},
      {20ms, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout.count());
    const nanoseconds start = kernel.clock();
    kernel.clearCalls();
    TransferResult in = readIn(c.timeout);
    ASSERT_TRUE(in.err);
    EXPECT_TRUE(in.err->Is(ETIMEDOUT));
    // Takes just the last entries, as many as the case expects, so waits recorded by earlier cases
    // cannot disturb the comparison.
    std::vector<int> waits(kernel.waitTimeouts().end() - static_cast<long>(c.waits.size()),
                           kernel.waitTimeouts().end());
    EXPECT_EQ(waits, c.waits);
    // At least, not exactly: the one-millisecond minimum can overshoot, as when 400 us takes 1 ms.
    EXPECT_GE(kernel.clock() - start, c.timeout);
    EXPECT_EQ(kernel.calls().back(), "REAP");
  }
}

TEST_F(TransferTest, InterruptedWaitIsRetriedWithoutShorteningTheDeadline) {
  const nanoseconds start = kernel.clock();
  // The first wait of 1000 ms breaks off after 300, leaving 700. The second breaks off at once, so
  // the third is again 700, and the reply due at 800 ms still arrives in time.
  kernel.queueWait({EINTR, 300ms});
  kernel.queueWait({EINTR, 0ns});
  kernel.queueIn({.data = bytes(64), .delay = 800ms});
  TransferResult in = readIn();
  ASSERT_FALSE(in.err) << in.err->Message();
  EXPECT_EQ(kernel.waitTimeouts(), (std::vector<int>{1000, 700, 700}));

  // No reply is queued now, so the transfer must time out. The interruption uses up 400 ms and 600
  // remain, 1s in total; starting the limit afresh on each retry would give 1.4s.
  kernel.queueWait({EINTR, 400ms});
  const nanoseconds second = kernel.clock();
  in = readIn();
  ASSERT_TRUE(in.err);
  EXPECT_TRUE(in.err->Is(ETIMEDOUT));
  EXPECT_EQ(kernel.clock() - second, 1s);
  EXPECT_GT(kernel.clock(), start);
}

TEST_F(TransferTest, FailuresOfTheSystemCallsAreNamed) {
  struct Case {
    Op op;
    int err;
    std::string want;
    Calls wantCalls;
  };
  // A failed submit leaves nothing to take back, so its list ends there. After a failed reap or
  // wait the kernel still has the URB, hence DISCARD and REAP before the error is returned.
  const Case cases[] = {
      {Op::Submit, ENODEV, "USBDEVFS_SUBMITURB: no such device", {"read signals", "SUBMIT 0x81"}},
      {Op::ReapNonBlocking,
       ENODEV,
       "USBDEVFS_REAPURBNDELAY: no such device",
       {"read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY", "DISCARD", "REAP"}},
      {Op::EpollWait,
       EINVAL,
       "epoll_wait: invalid argument",
       {"read signals", "SUBMIT 0x81", "epoll_wait", "DISCARD", "REAP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    kernel.clearCalls();
    kernel.fail(c.op, c.err);
    TransferResult in = readIn();
    ASSERT_TRUE(in.err);
    EXPECT_EQ(in.err->Message(), c.want);
    EXPECT_TRUE(in.err->Is(c.err));
    EXPECT_EQ(kernel.calls(), c.wantCalls);
    EXPECT_EQ(kernel.urbsInFlight(), 0u);
    // The URB was accounted for, so the device stays usable, and the next case relies on that by
    // using the same one.
    EXPECT_FALSE(peer(device).failed());
  }
}

TEST_F(TransferTest, BuffersOutsideTheRecordsRangeAreRefusedWithoutASystemCall) {
  TransferResult empty = peer(device).transfers().transferInterrupt(kEndpointOut, {}, 1s);
  ASSERT_TRUE(empty.err);
  EXPECT_EQ(empty.err->Message(), "empty USB transfer buffer");
  // The length check comes first; the memory behind the span is never touched.
  uint8_t byte = 0;
  // The sum is done in size_t because INT32_MAX + 1 would overflow an int. It gives 2147483648,
  // the first length past int32.
  std::span<uint8_t> huge(&byte, size_t{INT32_MAX} + 1);
  TransferResult tooLong = peer(device).transfers().transferInterrupt(kEndpointOut, huge, 1s);
  ASSERT_TRUE(tooLong.err);
  EXPECT_EQ(tooLong.err->Message(), "USB transfer buffer length 2147483648 exceeds int32");
  // Not even "read signals" appears, so the length is checked before the look for pending signals.
  EXPECT_EQ(kernel.calls(), Calls{});
}

TEST_F(TransferTest, UnexpectedURBIsDroppedAndOursReclaimedBeforeReturning) {
  struct Case {
    const char* name;
    int foreignBlockingReaps;
    int interruptedReaps;
    Calls wantCalls;
  };
  // Each blocking reap that does not return our URB costs one more REAP: one foreign URB makes
  // two, two interruptions make three. DISCARD is issued just once.
  const Case cases[] = {
      {"plain",
       0,
       0,
       {"read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY", "DISCARD", "REAP"}},
      {"another foreign URB on the blocking reap",
       1,
       0,
       {"read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY", "DISCARD", "REAP", "REAP"}},
      {"blocking reap interrupted",
       0,
       2,
       {"read signals", "SUBMIT 0x81", "epoll_wait", "REAPNDELAY", "DISCARD", "REAP", "REAP",
        "REAP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel.clearCalls();
    kernel.injectForeignReap(Op::ReapNonBlocking);
    for (int i = 0; i < c.foreignBlockingReaps; ++i) kernel.injectForeignReap(Op::Reap);
    kernel.fail(Op::Reap, EINTR, c.interruptedReaps);
    TransferResult in = readIn();
    ASSERT_TRUE(in.err);
    EXPECT_EQ(in.err->Message(), "reaped unexpected URB pointer");
    EXPECT_EQ(kernel.calls(), c.wantCalls);
    EXPECT_EQ(kernel.urbsInFlight(), 0u);
    EXPECT_FALSE(peer(device).failed());
  }
  // An ordinary transfer on the same device shows that the reclaimed URBs left nothing behind to
  // confuse it.
  kernel.queueIn({.data = bytes(64), .delay = 1ms});
  TransferResult in = readIn();
  EXPECT_FALSE(in.err);
}

// When the kernel cannot be shown to have handed our URB back, it might still
// write into the record later: nothing more may be submitted, but Close must
// still give the controller back to its driver.
TEST_F(TransferTest, UnconfirmedReclaimMarksTheDeviceFailed) {
  struct Case {
    const char* name;
    std::function<void(FakeKernel&)> arrange;
    nanoseconds timeout;
    std::string want;
  };
  // In both cases the blocking reap fails with ENODEV, so the URB's return is never confirmed. The
  // caller still gets the error that started the reclaim, not the ENODEV.
  const Case cases[] = {
      {"unexpected URB, then the device is gone",
       [](FakeKernel& k) {
         k.injectForeignReap(Op::ReapNonBlocking);
         k.fail(Op::Reap, ENODEV);
       },
       1s, "reaped unexpected URB pointer"},
      {"timeout, then the device is gone", [](FakeKernel& k) { k.fail(Op::Reap, ENODEV); }, 5ms,
       "connection timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed device refuses further transfers, so each case opens a new one. The driver is set
    // before opening so that Close has one to give back, and the failures are arranged afterwards
    // so that they hit the transfer.
    device.reset();
    kernel.setDriver("xpad");
    open();
    c.arrange(kernel);
    TransferResult in = readIn(c.timeout);
    ASSERT_TRUE(in.err);
    EXPECT_EQ(in.err->Message(), c.want);
    EXPECT_TRUE(peer(device).failed());

    kernel.clearCalls();
    std::array<uint8_t, 64> frame{};
    TransferResult next = peer(device).transfers().transferInterrupt(kEndpointOut, frame, 1s);
    ASSERT_TRUE(next.err);
    EXPECT_EQ(next.err->Message(), "USB device unusable: an earlier URB could not be reclaimed");
    EXPECT_EQ(kernel.calls(), Calls{});

    ASSERT_TRUE(device->Close());
    // The refused transfer recorded nothing, so this list is Close alone. RELEASE precedes CONNECT
    // because the driver cannot bind while the interface is still claimed.
    EXPECT_EQ(kernel.calls(),
              (Calls{"RELEASE", "CONNECT", "close", "close", "read signals", "close"}));
    EXPECT_EQ(kernel.driver(), "xpad");
    EXPECT_EQ(kernel.urbsInFlight(), 0u);
  }
}

TEST_F(TransferTest, LongTimeoutsWaitInRoundsUntilTheRealDeadline) {
  // epoll_wait takes its timeout as an int of milliseconds, at most about 596 hours. A reply after
  // 900 hours therefore needs a second round.
  kernel.queueIn({.data = bytes(64), .delay = 900h});
  TransferResult in = readIn(1000h);
  ASSERT_FALSE(in.err) << in.err->Message();
  // The second round waits for what is left of the time limit, not of the reply's delay.
  const int64_t rest =
      std::chrono::duration_cast<std::chrono::milliseconds>(1000h).count() - INT32_MAX;
  // 1000h is 3600000000 ms; less the 2147483647 of the first round, 1452516353 are left.
  EXPECT_EQ(kernel.waitTimeouts(), (std::vector<int>{INT32_MAX, static_cast<int>(rest)}));
}

// The largest time limit the command line accepts, on a clock that has run
// for a while: the deadline saturates rather than wrapping into the past.
TEST_F(TransferTest, TheLargestTimeoutSaturatesInsteadOfOverflowing) {
  // 2562047h is the most whole hours that 64-bit nanoseconds can hold, with about 2837s to spare.
  // A clock at 10000s or more pushes the sum over the edge.
  kernel.advance(10000s);
  kernel.queueIn({.data = bytes(64), .delay = 1000h});
  TransferResult in = readIn(2562047h);
  ASSERT_FALSE(in.err) << in.err->Message();
  // A deadline wrapped into the past would leave no time to wait; a saturated one gives the
  // longest single wait.
  EXPECT_EQ(kernel.waitTimeouts().front(), INT32_MAX);
}

TEST_F(TransferTest, ASignalEndsTheWaitAndTheURBIsReclaimed) {
  kernel.queueIn({.data = bytes(64), .delay = 500ms});
  // The signal comes at 10 ms, long before the reply at 500 ms, so the discard finds the URB
  // unfinished and the transfer reports EINTR.
  kernel.queueWait({.elapse = 10ms, .signal = SIGINT});
  TransferResult in = readIn();
  ASSERT_TRUE(in.err);
  EXPECT_EQ(in.err->Message(), "interrupted system call");
  EXPECT_EQ(in.err->Errnum(), EINTR);
  EXPECT_EQ(interruptedSignal(), SIGINT);
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x81", "epoll_wait", "read signals",
                                   "DISCARD", "REAP"}));
}

// nohup: the descriptor reports the ignored signal, and the transfer goes on.
TEST_F(TransferTest, AnIgnoredSignalDoesNotEndTheWait) {
  kernel.setInitialAction(SIGHUP, SIG_IGN);
  kernel.queueIn({.data = bytes(64), .delay = 20ms});
  kernel.queueWait({.elapse = 5ms, .signal = SIGHUP});
  TransferResult in = readIn();
  ASSERT_FALSE(in.err) << in.err->Message();
  EXPECT_EQ(in.count, 64u);
  EXPECT_EQ(interruptedSignal(), 0);
  // The first wake-up is the signal's: it is read and passed over, and the reap finds nothing yet.
  // The second wait ends with the reply.
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x81", "epoll_wait", "read signals",
                                   "REAPNDELAY", "epoll_wait", "REAPNDELAY"}));
}

// A reap that the kernel never answers must give way to Ctrl-C: the URB is
// then unconfirmed, and the device unusable but still closed properly.
TEST_F(TransferTest, ASignalDuringTheBlockingReapEndsIt) {
  kernel.raiseOnSubmit(SIGTERM);  // blocked while the device is open: pending
  // An interrupted blocking reap is normally retried. Here a signal is pending as well, so a
  // single REAP is expected and the transfer gives up.
  kernel.fail(Op::Reap, EINTR);
  TransferResult in = readIn(0ns);
  ASSERT_TRUE(in.err);
  EXPECT_EQ(in.err->Message(), "connection timed out");
  EXPECT_EQ(kernel.calls(),
            (Calls{"read signals", "SUBMIT 0x81", "REAPNDELAY", "DISCARD", "REAP"}));
  EXPECT_EQ(interruptedSignal(), SIGTERM);
  EXPECT_TRUE(peer(device).failed());
  // Failing does not release the signals: they stay blocked until the device is closed, and
  // TearDown checks that they were restored.
  EXPECT_TRUE(kernel.signalsBlocked());
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.driver(), "xpad");
}

// A held signal that came while nothing waited (the detach, a log line, the
// previous reap) is seen before the next submission: nothing is submitted.
// One that comes once the URB is on its way ends the wait, and a URB that
// completed before the discard reached it reports what it did.
TEST_F(TransferTest, ASignalStopsTheNextSubmissionAndATransferDoneIsReported) {
  kernel.raise(SIGTERM);
  std::array<uint8_t, 64> frame{};
  TransferResult out = peer(device).transfers().transferInterrupt(kEndpointOut, frame, 1s);
  ASSERT_TRUE(out.err);
  EXPECT_EQ(out.err->Message(), "interrupted system call");
  EXPECT_TRUE(kernel.sent().empty());
  EXPECT_EQ(kernel.calls(), Calls{"read signals"});
  EXPECT_EQ(interruptedSignal(), SIGTERM);

  // The recorded signal outlives the transfer and would make the next one stop before its first
  // call, as the last part of this test shows.
  clearInterruptedSignal();
  kernel.clearCalls();
  kernel.raiseOnSubmit(SIGINT);
  // The OUT transfer completes at once, so the discard comes too late and the reap returns a
  // finished URB: 64 bytes and no error, with the signal still recorded.
  out = peer(device).transfers().transferInterrupt(kEndpointOut, frame, 1s);
  ASSERT_FALSE(out.err) << out.err->Message();
  EXPECT_EQ(out.count, 64u);
  EXPECT_EQ(kernel.sent().size(), 1u);
  EXPECT_EQ(kernel.calls(), (Calls{"read signals", "SUBMIT 0x01", "epoll_wait", "read signals",
                                   "DISCARD", "REAP"}));
  EXPECT_EQ(interruptedSignal(), SIGINT);
  kernel.clearCalls();
  // SIGINT is still on record here, so the read is refused without any system call, not even "read
  // signals".
  TransferResult in = readIn();
  ASSERT_TRUE(in.err);
  EXPECT_EQ(in.err->Message(), "interrupted system call");
  EXPECT_EQ(kernel.calls(), Calls{});
}

}  // namespace
}  // namespace padlume::usb::fake
