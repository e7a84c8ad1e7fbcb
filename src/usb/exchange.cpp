// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>

#include "base/text.h"
#include "usb/exchange.h"

#include <algorithm>

#include "usb/signals.h"

namespace padlume::usb {

namespace {

using std::chrono::nanoseconds;

// After a stale reply the one we want is either right behind it or lost;
// this caps the wait before the request is sent again.
constexpr nanoseconds kStaleGrace = std::chrono::milliseconds(150);

}  // namespace

Result<protocol::Response> RequestExchange::Exchange(const protocol::Request& request,
                                                     nanoseconds timeout) {
  if (interruptedSignal() != 0) return Fail(Error::Errno(EINTR));
  const nanoseconds deadline = deadlineAfter(clock_.read(), timeout);
  Attempt first = exchangeOnce(request, deadline, true);
  if (first.response) return std::move(first.response);
  if (first.stale && clock_.left(deadline) > nanoseconds::zero() && interruptedSignal() == 0) {
    logf("retrying class=0x{:02x} cmd=0x{:02x} after stale reply", request.CommandClass,
         request.CommandID);
    return std::move(exchangeOnce(request, deadline, false).response);
  }
  return std::move(first.response);
}

RequestExchange::Attempt RequestExchange::exchangeOnce(const protocol::Request& request,
                                                       nanoseconds deadline, bool firstAttempt) {
  seq_ = seq_ == 255 ? 1 : static_cast<uint8_t>(seq_ + 1);
  const uint8_t seq = seq_;
  auto frame = protocol::EncodeRequest(seq, request);
  if (!frame) return {Fail(std::move(frame).error()), false};
  logf("TX seq=0x{:02x} class=0x{:02x} cmd=0x{:02x}: {}", seq, request.CommandClass,
       request.CommandID, hexBytes(*frame));

  // The time is read here, not taken from an earlier reading: encoding and
  // logging take time too, and a frame sent after its deadline has changed
  // the controller although the run then reports a failure.
  if (clock_.leftNow(deadline) <= nanoseconds::zero()) {
    return {Fail(Error::Format("timed out before TX seq=0x{:02x}", seq)), false};
  }
  TransferResult out = transfers_.transferUntil(kEndpointOut, *frame, deadline);
  if (out.err) {
    return {Fail(Wrap(std::move(*out.err), "interrupt OUT 0x{:02x}", kEndpointOut)), false};
  }
  // A request cut short is not a request the controller can answer.
  if (out.count < frame->size()) {
    return {Fail(Error::Format("interrupt OUT 0x{:02x}: short write ({} of {} bytes)", kEndpointOut,
                               out.count, frame->size())),
            false};
  }

  nanoseconds replyDeadline = deadline;
  bool stale = false;
  protocol::Frame rx{};
  for (;;) {
    // Read afresh before every read, however quickly the reports come.
    if (clock_.leftNow(replyDeadline) <= nanoseconds::zero()) {
      return {Fail(Error::Format("timed out waiting for 0x{:02x} reply for seq=0x{:02x}",
                                 protocol::kReplyMessageID, seq)),
              stale};
    }
    TransferResult in = transfers_.transferUntil(kEndpointIn, rx, replyDeadline);
    if (in.err)
      return {Fail(Wrap(std::move(*in.err), "interrupt IN 0x{:02x}", kEndpointIn)), stale};
    if (in.count == 0) continue;
    if (rx[0] != protocol::kReplyMessageID || in.count < rx.size()) {
      logf("RX skip len={} msg=0x{:02x}", in.count, rx[0]);
      continue;
    }
    logf("RX len={}: {}", rx.size(), hexBytes(rx));
    auto reply = protocol::DecodeResponse(rx);
    if (!reply) return {Fail(std::move(reply).error()), stale};
    if (reply->Seq == seq && reply->CommandClass == request.CommandClass &&
        reply->CommandID == request.CommandID) {
      return {std::move(reply), stale};
    }
    logf(
        "RX stale seq=0x{:02x} class=0x{:02x} cmd=0x{:02x} (want seq=0x{:02x} class=0x{:02x} "
        "cmd=0x{:02x})",
        reply->Seq, reply->CommandClass, reply->CommandID, seq, request.CommandClass,
        request.CommandID);
    if (firstAttempt)
      replyDeadline = std::min(replyDeadline, deadlineAfter(clock_.latest(), kStaleGrace));
    stale = true;
  }
}

}  // namespace padlume::usb
