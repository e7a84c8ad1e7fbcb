// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/frame.h"

#include <algorithm>

#include <fmt/format.h>

namespace padlume::protocol {

namespace {

// Converts between requests or responses and the fixed 64-byte frame. EncodeRequest and
// DecodeResponse share these offsets and Checksum, so a layout change affects both directions.
// Decoding validates the frame before filling a Response, but does not compare its sequence number
// with any request; that is left to the caller.
constexpr size_t kSeqOffset = 2;
constexpr size_t kPayloadLengthOffset = 3;
constexpr size_t kStatusOffset = 4;
constexpr size_t kTransactionIDOffset = 5;
constexpr size_t kDataSizeOffset = 9;
constexpr size_t kClassOffset = 10;
constexpr size_t kCommandOffset = 11;
constexpr size_t kArgsOffset = 12;
// Arguments start at 12 and number at most 50, so they end right before this byte.
constexpr size_t kChecksumOffset = 62;
constexpr size_t kChecksumFirst = 6;

}  // namespace

uint8_t Checksum(std::span<const uint8_t, kFrameSize> frame) {
  uint8_t sum = 0;
  // Offsets 0 to 5 are left out, so a changed sequence number, status or transaction ID does not
  // alter the sum.
  for (size_t i = kChecksumFirst; i < kChecksumOffset; ++i) sum ^= frame[i];
  return sum;
}

Result<Frame> EncodeRequest(uint8_t seq, const Request& request) {
  // A longer list would run over the checksum byte.
  if (request.Args.size() > kMaxArgs) {
    return Fail(Error::Format("argument length {} exceeds maximum {} bytes", request.Args.size(),
                              kMaxArgs));
  }
  // Zero-filling matters: unused argument bytes are sent and enter the checksum.
  Frame frame{};
  frame[0] = kRequestMessageID;
  frame[kSeqOffset] = seq;
  frame[kPayloadLengthOffset] = kPayloadLength;
  frame[kTransactionIDOffset] = kRequestTransactionID;
  frame[kDataSizeOffset] = static_cast<uint8_t>(request.Args.size());
  frame[kClassOffset] = request.CommandClass;
  frame[kCommandOffset] = request.CommandID;
  std::ranges::copy(request.Args, frame.begin() + kArgsOffset);
  // Must follow the writes above, since it covers the size, class, command and arguments.
  // Brightness arguments 01 05 FF give 03 ^ 0F ^ 04 ^ 01 ^ 05 ^ FF = F3.
  frame[kChecksumOffset] = Checksum(frame);
  return frame;
}

Result<Response> DecodeResponse(std::span<const uint8_t> bytes) {
  // first<kFrameSize>() below requires at least that many bytes.
  if (bytes.size() != kFrameSize) {
    return Fail(Error::Format("invalid frame length {}: expected {}", bytes.size(), kFrameSize));
  }
  auto frame = bytes.first<kFrameSize>();
  if (frame[0] != kReplyMessageID) {
    return Fail(Error::Format("unexpected message ID 0x{:02x}: expected 0x{:02x}", frame[0],
                              kReplyMessageID));
  }
  if (frame[kPayloadLengthOffset] != kPayloadLength) {
    return Fail(Error::Format("unexpected payload length 0x{:02x}: expected 0x{:02x}",
                              frame[kPayloadLengthOffset], kPayloadLength));
  }
  uint8_t want = Checksum(frame);
  if (frame[kChecksumOffset] != want) {
    return Fail(Error::Format("checksum mismatch: got 0x{:02x}, want 0x{:02x}",
                              frame[kChecksumOffset], want));
  }
  // A matching checksum does not bound this value; the limit keeps the subspan below clear of the
  // checksum byte.
  uint8_t dataSize = frame[kDataSizeOffset];
  if (dataSize > kMaxArgs)
    return Fail(Error::New("response data_size exceeds maximum argument capacity"));

  Response response;
  response.Seq = frame[kSeqOffset];
  // A failure status still decodes successfully; callers test it with OK().
  response.Status = frame[kStatusOffset];
  response.TransactionID = frame[kTransactionIDOffset];
  response.DataSize = dataSize;
  response.CommandClass = frame[kClassOffset];
  response.CommandID = frame[kCommandOffset];
  // Bytes beyond the announced size remain visible only in Raw.
  auto args = frame.subspan(kArgsOffset, dataSize);
  response.Args.assign(args.begin(), args.end());
  response.CRC = frame[kChecksumOffset];
  std::ranges::copy(frame, response.Raw.begin());
  return response;
}

std::string StatusName(uint8_t status) {
  switch (status) {
    case 0x00: return "new";
    case 0x01: return "busy";
    case kStatusSuccess: return "success";
    case 0x03: return "failure";
    case 0x04: return "no_response";
    case 0x05: return "not_supported";
    // Other codes keep their value in the text, as in "unknown(0x09)".
    default: return fmt::format("unknown(0x{:02x})", status);
  }
}

}  // namespace padlume::protocol
