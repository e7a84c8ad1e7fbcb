// SPDX-License-Identifier: GPL-3.0-or-later
// One vendor request and the reply that answers it: sequence numbers, skipped
// and stale replies, and the single retry, all under one deadline.
#pragma once

#include <chrono>
#include <cstdint>

#include "base/error.h"
#include "protocol/frame.h"
#include "usb/debug_log.h"
#include "usb/sys.h"
#include "usb/transfer.h"

namespace padlume::usb {

class RequestExchange {
 public:
  RequestExchange(Sys& sys, InterruptTransfers& transfers, DebugLog& log)
      : sys_(sys), transfers_(transfers), log_(log) {}

  Result<protocol::Response> Exchange(const protocol::Request& request,
                                      std::chrono::nanoseconds timeout);
  // The last sequence number used; 0 before the first exchange.
  uint8_t seq() const { return seq_; }

 private:
  struct Attempt {
    Result<protocol::Response> response;
    bool stale = false;
  };
  Attempt exchangeOnce(const protocol::Request& request, std::chrono::nanoseconds deadline,
                       bool firstAttempt);

  Sys& sys_;
  InterruptTransfers& transfers_;
  DebugLog& log_;
  uint8_t seq_ = 0;
};

}  // namespace padlume::usb
