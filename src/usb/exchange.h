// SPDX-License-Identifier: GPL-3.0-or-later
// One vendor request and the reply that answers it: sequence numbers, skipped
// and stale replies, and the single retry, all under one deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

#include "base/error.h"
#include "protocol/frame.h"
#include "usb/debug_log.h"
#include "usb/transfer.h"

namespace padlume::usb {

class RequestExchange {
 public:
  RequestExchange(InterruptTransfers& transfers, DebugLog& log)
      : transfers_(transfers), clock_(transfers.clock()), log_(log) {}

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

  // A log line may block (a full pipe, a slow terminal): after one, the
  // deadline checks read the clock afresh.
  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    if (!log_.enabled()) return;
    log_.logf(format, std::forward<Args>(args)...);
    (void)clock_.read();
  }

  InterruptTransfers& transfers_;
  DeadlineClock& clock_;
  DebugLog& log_;
  uint8_t seq_ = 0;
};

}  // namespace padlume::usb
