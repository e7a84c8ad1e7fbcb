// SPDX-License-Identifier: GPL-3.0-or-later
// The request exchange through the kernel seam against an adversarial fake
// kernel: any reply frames, lengths, statuses, timings, failed calls and
// foreign URBs. Every exchange must return, a reply must answer its
// request, and at the end no URB may be in flight, no descriptor open and
// the signal state restored.
#include <array>
#include <cerrno>
#include <csignal>

#include "fuzz_input.h"
#include "protocol/frame.h"
#include "usb/device.h"
#include "usb/device_peer.h"
#include "usb/fake_kernel.h"
#include "usb/signals.h"

namespace padlume::fuzz {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;
using usb::fake::Completion;
using usb::fake::FakeKernel;
using usb::fake::Op;
using usb::fake::WaitEvent;

// This is the one node that run adds to the fake kernel. The other path run may open, ending in
// 099, therefore names a node that was not added.
constexpr const char* kNode = "/dev/bus/usb/001/005";

// Discarding never fails here: a real kernel refuses it only for a URB that
// has completed already, and the fake cannot model that refusal without
// leaving its URB unreapable.
constexpr std::array kOps = {Op::Open,        Op::Close,           Op::Fstat,     Op::Read,
                             Op::EpollCreate, Op::EpollCtl,        Op::EpollWait, Op::GetDriver,
                             Op::Disconnect,  Op::Connect,         Op::Claim,     Op::Release,
                             Op::Submit,      Op::ReapNonBlocking, Op::Reap};
// The values are positive errno numbers. Kernel.fail takes them as they stand, while a URB status
// carries them negated, hence the minus at those uses.
constexpr std::array kErrors = {EINTR,  EAGAIN, EIO,   ENODEV, EBADF, EPERM,   ETIMEDOUT,
                                EINVAL, ENOENT, EPIPE, EACCES, EBUSY, ENODATA, EPROTO};

// One input byte chooses the entry, so a value listed twice in the array comes up about twice as
// often. The array must not be empty, because N divides.
template <typename T, size_t N>
T pick(Input& in, const std::array<T, N>& from) {
  return from[in.byte() % N];
}

// Four equally likely scales: no delay, up to 200 ms, up to 3 s, and up to 2^50 ns, about 13 days.
// That cap keeps a whole run's scripted delays plus its starting clock far below the 2^63 ns
// limit.
nanoseconds delayFrom(Input& in) {
  switch (in.byte() % 4) {
    case 0: return 0ns;
    case 1: return nanoseconds(in.range(0, 200'000'000));
    case 2: return nanoseconds(in.range(0, 3'000'000'000));
    default: return nanoseconds(in.range(0, uint64_t{1} << 50));
  }
}

// Encodes one of the run's requests, perhaps with another class or command, and then turns the
// frame into a reply. The list must not be empty, since its size divides. At most 50 argument
// bytes are drawn because the encoder refuses more and value() needs a frame.
protocol::Frame replyTo(Input& in, const std::vector<protocol::Request>& requests) {
  const protocol::Request& to = requests[in.byte() % requests.size()];
  protocol::Request r{to.CommandClass, to.CommandID, in.bytes(in.range(0, 50))};
  if (in.byte() % 4 == 0) r.CommandClass = in.byte();
  if (in.byte() % 4 == 0) r.CommandID = in.byte();
  // Seven times in eight the number is 0 to 5, otherwise any byte. Zero is among them although the
  // device must not use it, as run checks.
  const auto seq = static_cast<uint8_t>(in.byte() % 8 == 0 ? in.byte() : in.byte() % 6);
  protocol::Frame frame = protocol::EncodeRequest(seq, r).value();
  // Bytes 0 and 4 lie outside the range the checksum covers, bytes 6 to 61, so the encoder's
  // checksum still holds after both are changed.
  frame[0] = protocol::kReplyMessageID;
  frame[4] = in.flag() ? protocol::kStatusSuccess : in.byte();
  // The new value is read from the input before the index, as C++17 orders an assignment. The
  // checksum is not recomputed, so a changed byte from 6 to 62 makes the frame invalid.
  if (in.byte() % 8 == 0) frame[in.byte() % 64] = in.byte();  // corrupt one byte
  return frame;
}

Completion inCompletion(Input& in, const std::vector<protocol::Request>& requests) {
  Completion c;
  const uint8_t kind = in.byte();
  if (kind % 4 != 0) {
    protocol::Frame f = replyTo(in, requests);
    c.data.assign(f.begin(), f.end());
    // Resizing either cuts the frame short or pads it with zeros up to 70 bytes, past the 64 of a
    // real one.
    if (kind % 4 == 3) c.data.resize(in.range(0, 70));
  } else {
    c.data = in.bytes(in.range(0, 70));
  }
  if (in.byte() % 8 == 0) c.status = in.flag() ? -pick(in, kErrors) : static_cast<int>(in.u32());
  c.delay = delayFrom(in);
  // The reported length need not agree with the data. Through the cast it can also be negative:
  // 4294967295 becomes -1.
  if (in.byte() % 8 == 0) c.actualLength = static_cast<int>(in.u32());
  return c;
}

Completion outCompletion(Input& in) {
  Completion c;
  if (in.byte() % 8 == 0) c.status = -pick(in, kErrors);
  c.delay = delayFrom(in);
  // Gives -8 to 72, on both sides of the full 64. The cast comes before the subtraction so that a
  // small draw goes negative instead of wrapping.
  if (in.byte() % 8 == 0) c.actualLength = static_cast<int>(in.range(0, 80)) - 8;
  return c;
}

nanoseconds timeoutFrom(Input& in) {
  // The largest time-outs cost thousands of waits each, so they come rarely.
  switch (in.byte() % 16) {
    case 15: return nanoseconds::max();
    // The shift clears the sign bit, so this covers zero up to the largest count.
    case 14: return nanoseconds(static_cast<int64_t>(in.u64() >> 1));
    case 13: return nanoseconds(static_cast<int64_t>(in.u64()));  // zero or less becomes 1s
    default: return nanoseconds(in.range(1, 3'000'000'000));
  }
}

void noRawControls(const StringWriter& w, std::string_view what) {
  check(firstRawControl(w.str()) < 0, "{} holds a raw control: {}", what, show(w.str()));
}

// Holds on both ways out of run, after a refused open and after the device is gone. The violations
// are joined so that one report shows them all.
void checkKernel(const FakeKernel& kernel, std::string_view when) {
  check(kernel.openDescriptors() == 0, "{}: {} descriptors left open", when,
        kernel.openDescriptors());
  check(kernel.urbsInFlight() == 0, "{}: {} URBs left in flight", when, kernel.urbsInFlight());
  check(kernel.signalStateRestored(), "{}: signal mask or handlers not restored", when);
  std::string violations;
  for (const std::string& v : kernel.violations()) violations += v + "; ";
  check(violations.empty(), "{}: kernel violations: {}", when, violations);
}

void run(Input& in) {
  FakeKernel kernel;
  kernel.addNode(kNode);
  static constexpr std::array<const char*, 4> kDrivers = {"xpad", "", "hid-generic", "usbfs"};
  kernel.setDriver(kDrivers[in.byte() % kDrivers.size()]);
  kernel.setInitialClock(nanoseconds(in.range(0, uint64_t{1} << 50)));

  std::vector<protocol::Request> requests(in.range(1, 3));
  for (protocol::Request& r : requests) {
    r.CommandClass = in.byte();
    r.CommandID = in.byte();
    // One request in eight may draw up to 52 bytes, two more than a frame holds, to reach the
    // refusal of oversized arguments.
    r.Args = in.bytes(in.byte() % 8 == 0 ? in.range(0, 52) : in.range(0, 50));
  }
  for (size_t n = in.range(0, 3); n > 0; --n) {
    kernel.fail(pick(in, kOps), pick(in, kErrors), static_cast<int>(in.range(1, 3)));
  }
  for (size_t n = in.range(0, 10); n > 0; --n) kernel.queueIn(inCompletion(in, requests));
  for (size_t n = in.range(0, 3); n > 0; --n) kernel.queueOut(outCompletion(in));
  for (size_t n = in.range(0, 4); n > 0; --n) {
    static constexpr std::array kWaitErrors = {0, 0, EINTR, EBADF, ENOMEM};
    static constexpr std::array kSignals = {0, 0, 0, 0, 0, 0, 0, SIGINT, SIGTERM, SIGHUP};
    // Braces evaluate left to right, so the input gives the error, the delay and the signal in
    // that order. The repeated zeros keep most waits free of signals.
    kernel.queueWait(WaitEvent{pick(in, kWaitErrors), delayFrom(in), pick(in, kSignals)});
  }
  const uint8_t oddities = in.byte();
  if ((oddities & 1) != 0) kernel.injectForeignReap(Op::ReapNonBlocking);
  if ((oddities & 2) != 0) kernel.injectForeignReap(Op::Reap);
  const bool keepDetached = (oddities & 8) != 0;
  const std::string path = (oddities & 0x30) == 0x30 ? "/dev/bus/usb/001/099" : kNode;

  // Declared outside the block because the device holds a pointer to it and the log is read after
  // the device is destroyed.
  StringWriter log;
  {
    auto opened = usb::Device::Open(kernel, path, timeoutFrom(in), keepDetached, &log).device;
    if (!opened) {
      checkKernel(kernel, "after a failed open");
      return;
    }
    std::unique_ptr<usb::Device>& device = *opened;
    // A failed exchange does not end the loop, so later requests also exercise a device that has
    // already failed.
    for (const protocol::Request& request : requests) {
      auto reply = device->Exchange(request);
      if (reply) {
        check(reply->CommandClass == request.CommandClass &&
                  reply->CommandID == request.CommandID && reply->Seq == peer(device).seq() &&
                  reply->Args.size() <= protocol::kMaxArgs,
              "the reply does not answer its request");
      } else {
        check(!reply.error().Message().empty(), "an exchange failed without a message");
      }
      check(peer(device).seq() != 0, "sequence number 0 used");
      // A device marked failed may still have its URB here; for that case the count is checked
      // only after close.
      if (!peer(device).failed()) {
        check(kernel.urbsInFlight() == 0 && !peer(device).urbInFlight(),
              "a URB in flight after an exchange");
      }
    }
    // Half the runs leave the closing to the destructor at the end of the block, and either way
    // must pass the same kernel check.
    if (in.flag()) (void)device->Close();
  }
  checkKernel(kernel, "after close");
  noRawControls(log, "the verbose log");
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The mark of a received signal outlives a run, and the fuzzer feeds many inputs to one process.
  // Without clearing it, one input's signal could change the result of the next.
  padlume::usb::clearInterruptedSignal();
  padlume::fuzz::Input in(data, size);
  padlume::fuzz::run(in);
  padlume::usb::clearInterruptedSignal();
  return 0;
}
