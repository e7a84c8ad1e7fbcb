// SPDX-License-Identifier: GPL-3.0-or-later
// The 64-byte vendor frame: request encoding, reply decoding, checksum and
// status names. Pure byte code: no I/O, no clock, no state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace padlume::protocol {

inline constexpr size_t kFrameSize = 64;
inline constexpr uint8_t kRequestMessageID = 0x0F;
inline constexpr uint8_t kReplyMessageID = 0x10;
inline constexpr uint8_t kPayloadLength = 0x3C;
inline constexpr uint8_t kRequestTransactionID = 0x1F;
inline constexpr size_t kMaxArgs = 50;
inline constexpr uint8_t kStatusSuccess = 0x02;

using Frame = std::array<uint8_t, kFrameSize>;

struct Request {
  uint8_t CommandClass = 0;
  uint8_t CommandID = 0;
  std::vector<uint8_t> Args;
  bool operator==(const Request&) const = default;
};

struct Response {
  uint8_t Seq = 0;
  uint8_t Status = 0;
  uint8_t TransactionID = 0;
  uint8_t DataSize = 0;
  uint8_t CommandClass = 0;
  uint8_t CommandID = 0;
  std::vector<uint8_t> Args;
  uint8_t CRC = 0;
  Frame Raw{};

  bool OK() const { return Status == kStatusSuccess; }
};

// XOR of offsets 6 to 61.
uint8_t Checksum(std::span<const uint8_t, kFrameSize> frame);

Result<Frame> EncodeRequest(uint8_t seq, const Request& request);

Result<Response> DecodeResponse(std::span<const uint8_t> bytes);

std::string StatusName(uint8_t status);

}  // namespace padlume::protocol
