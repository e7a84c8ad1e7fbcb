// SPDX-License-Identifier: GPL-3.0-or-later
// Reply frames from the controller: the decoder, the four reply parsers and
// the device-name assembly, on frames of any length and content.
#include <algorithm>

#include "fuzz_input.h"
#include "protocol/frame.h"
#include "protocol/info.h"

namespace padlume::fuzz {
namespace {

using protocol::Response;

// Covers bytes 6 to 61, leaving out the header before them and the checksum at 62. The caller must
// pass at least 62 bytes, as nothing is checked here. A firmware query with 4 at byte 9, 0x87 at
// byte 11 and zeros elsewhere in the range gives 0x83.
uint8_t xorOf(std::span<const uint8_t> frame) {
  uint8_t sum = 0;
  for (size_t i = 6; i < 62; ++i) sum ^= frame[i];
  return sum;
}

// The decode that the frame layout asks for, check by check in order.
std::string expectedDecodeError(std::span<const uint8_t> b) {
  // The length comes first because the later checks index up to byte 62. The order matters beyond
  // that: a frame with several faults must be refused with the message of the first one.
  if (b.size() != 64) return fmt::format("invalid frame length {}: expected 64", b.size());
  if (b[0] != 0x10) return fmt::format("unexpected message ID 0x{:02x}: expected 0x10", b[0]);
  if (b[3] != 0x3C) return fmt::format("unexpected payload length 0x{:02x}: expected 0x3c", b[3]);
  if (b[62] != xorOf(b)) {
    return fmt::format("checksum mismatch: got 0x{:02x}, want 0x{:02x}", b[62], xorOf(b));
  }
  // Arguments start at byte 12, so 50 of them end at byte 61, just before the checksum.
  if (b[9] > 50) return "response data_size exceeds maximum argument capacity";
  return "";
}

// Compares the decoder with the model above, down to the exact error text, so a reworded message
// or a reordered check in the decoder must be matched there.
void checkDecode(std::span<const uint8_t> bytes) {
  auto decoded = protocol::DecodeResponse(bytes);
  const std::string want = expectedDecodeError(bytes);
  if (!want.empty()) {
    check(!decoded, "frame {} decoded; want {}",
          show({reinterpret_cast<const char*>(bytes.data()), bytes.size()}), want);
    check(decoded.error().Message() == want, "decode error {}; want {}", decoded.error().Message(),
          want);
    return;
  }
  // The message arguments are worked out even when the check holds, so error() is asked for only
  // when there is one.
  check(decoded.has_value(), "valid frame refused: {}", decoded ? "" : decoded.error().Message());
  const Response& r = *decoded;
  check(r.Seq == bytes[2] && r.Status == bytes[4] && r.TransactionID == bytes[5] &&
            r.DataSize == bytes[9] && r.CommandClass == bytes[10] && r.CommandID == bytes[11] &&
            r.CRC == bytes[62],
        "decoded header fields differ from the frame");
  // The size is compared first, which keeps std::equal within the frame.
  check(r.Args.size() == bytes[9] && std::equal(r.Args.begin(), r.Args.end(), bytes.begin() + 12),
        "decoded Args are not the frame's first DataSize argument bytes");
  check(std::equal(r.Raw.begin(), r.Raw.end(), bytes.begin()), "Raw differs from the frame");
  check(r.OK() == (r.Status == 0x02), "OK disagrees with the status");
}

std::string status(const Response& r) {
  static constexpr std::string_view kNames[] = {"new",     "busy",        "success",
                                                "failure", "no_response", "not_supported"};
  // The table is indexed by the status byte, so 2 gives "success", and 6 falls past its end and
  // gives "unknown(0x06)".
  return r.Status < 6 ? std::string(kNames[r.Status]) : fmt::format("unknown(0x{:02x})", r.Status);
}

// Each parser must look at the status before the arguments: a failed reply that is also too short
// reports its status, not its length.
void checkParsers(const Response& r) {
  check(protocol::StatusName(r.Status) == status(r), "StatusName({}) is {}", r.Status,
        protocol::StatusName(r.Status));
  const bool ok = r.Status == 0x02;

  auto firmware = protocol::ParseFirmwareVersion(r);
  if (!ok) {
    check(
        !firmware && firmware.error().Message() == "firmware query failed with status " + status(r),
        "firmware parser on a failed reply");
  } else if (r.Args.size() < 4) {
    check(!firmware && firmware.error().Message() ==
                           fmt::format("firmware reply too short: {} bytes", r.Args.size()),
          "firmware parser on a short reply");
  } else {
    check(firmware &&
              *firmware == fmt::format("{}.{}.{}.{}", r.Args[0], r.Args[1], r.Args[2], r.Args[3]),
          "firmware version text");
  }

  auto serial = protocol::ParseSerial(r);
  if (!ok) {
    check(!serial && serial.error().Message() == "serial query failed with status " + status(r),
          "serial parser on a failed reply");
  } else {
    // Only zeros at the end are dropped. The bytes 'A', 0, 'B', 0, 0 give a three-byte serial with
    // the inner zero kept, and a reply with no arguments gives an empty serial rather than an
    // error.
    size_t end = r.Args.size();
    while (end > 0 && r.Args[end - 1] == 0) --end;
    check(serial && *serial == std::string(r.Args.begin(), r.Args.begin() + static_cast<long>(end)),
          "serial is not the argument bytes without trailing zeros");
  }

  auto chunk = protocol::ParseDeviceNameChunk(r);
  if (!ok) {
    check(!chunk && chunk.error().Message() == "device name query failed with status " + status(r),
          "name parser on a failed reply");
  } else if (r.Args.size() < 6) {
    check(!chunk && chunk.error().Message() ==
                        fmt::format("device name reply too short: {} bytes", r.Args.size()),
          "name parser on a short reply");
  } else {
    // The data pointers are compared as well as the sizes: the chunk must be a view into the
    // reply's arguments, not a copy, so it is valid only while they live. Five bytes precede the
    // name and the last of them announces its length, which is why a reply needs at least six.
    check(chunk && chunk->announcedLength == r.Args[4] &&
              chunk->bytes.size() == r.Args.size() - 5 && chunk->bytes.data() == r.Args.data() + 5,
          "name chunk is not the tail of the arguments from position 5");
  }

  auto profile = protocol::ParseActiveProfile(r);
  if (!ok) {
    check(!profile &&
              profile.error().Message() == "active profile query failed with status " + status(r),
          "profile parser on a failed reply");
  } else if (r.Args.empty()) {
    check(!profile && profile.error().Message() == "active profile reply empty", "empty profile");
  } else {
    check(profile && *profile == r.Args[0], "profile is not the first argument byte");
  }
}

// Works on any pair of replies, failed or short ones included. When both chunks are bad, the error
// of the first must be the one passed on.
void checkName(const Response& chunk0, const Response& chunk1) {
  auto name = protocol::AssembleDeviceName(chunk0, chunk1);
  auto first = protocol::ParseDeviceNameChunk(chunk0);
  auto second = protocol::ParseDeviceNameChunk(chunk1);
  if (!first || !second) {
    const Error& want = first ? second.error() : first.error();
    check(!name && name.error().Message() == want.Message(),
          "name assembly does not pass on the first chunk error");
    return;
  }
  check(name.has_value(), "name assembly failed on two sound chunks");
  check(validUTF8(*name), "device name is not valid UTF-8: {}", show(*name));
  check(trimmed(*name) == *name, "device name keeps surrounding white space: {}", show(*name));
  // The controller's chunk 0 carries 40 name bytes; for such replies the
  // name is the join cut to the announced length.
  if (first->bytes.size() <= 40) {
    std::vector<uint8_t> joined(first->bytes.begin(), first->bytes.end());
    joined.insert(joined.end(), second->bytes.begin(), second->bytes.end());
    // The minimum means the join is cut but not padded. With 40 bytes in the first chunk, 30 in
    // the second and 50 announced, 50 remain; with 200 announced, all 70 do.
    joined.resize(std::min<size_t>(joined.size(), first->announcedLength));
    check(*name == protocol::DecodeUTF16LE(joined), "device name differs from the cut join");
  }
}

// Builds a reply without the decoder, so the parsers also meet up to 60 argument bytes, more than
// the 50 that a decoded frame can carry. Half the replies are forced to success to get past the
// status check.
Response responseFrom(Input& in) {
  Response r;
  r.Status = static_cast<uint8_t>(in.flag() ? 0x02 : in.byte());
  std::vector<uint8_t> args = in.bytes(in.range(0, 60));
  // Taken before the move below, which leaves args without its contents.
  r.DataSize = static_cast<uint8_t>(args.size());
  r.Args = std::move(args);
  return r;
}

void checkEncodeRoundTrip(Input& in) {
  protocol::Request request;
  const uint8_t seq = in.byte();
  request.CommandClass = in.byte();
  request.CommandID = in.byte();
  // Lengths of 51 and 52 are drawn on purpose, to reach the encoder's refusal.
  request.Args = in.bytes(in.range(0, 52));
  auto frame = protocol::EncodeRequest(seq, request);
  if (request.Args.size() > 50) {
    check(!frame &&
              frame.error().Message() ==
                  fmt::format("argument length {} exceeds maximum 50 bytes", request.Args.size()),
          "oversized request encoded");
    return;
  }
  check(frame.has_value(), "request of {} bytes refused", request.Args.size());
  protocol::Frame reply = *frame;
  check(reply[0] == 0x0F && reply[5] == 0x1F && reply[63] == 0 && reply[62] == xorOf(reply),
        "request frame header or checksum");
  // Byte 0 is outside the checksum, so turning a request into a reply needs no new sum. The status
  // stays as encoded, since the decoder does not judge it.
  reply[0] = 0x10;
  auto decoded = protocol::DecodeResponse(reply);
  check(decoded && decoded->Seq == seq && decoded->CommandClass == request.CommandClass &&
            decoded->CommandID == request.CommandID && decoded->Args == request.Args,
        "an encoded request with its message ID turned does not decode to itself");
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume::fuzz;
  Input in(data, size);
  // One byte shares out the work: half the values go to raw frames, a quarter to replies built
  // directly, and a quarter to the encoder. In the first half its two low bits also shape the
  // frame.
  const uint8_t mode = in.byte();
  if (mode < 0x80) {
    // Mostly 64-byte frames, so the checks past the length are reached.
    std::vector<uint8_t> frame = in.bytes((mode & 1) != 0 ? in.range(0, 70) : 64);
    // Repairs the fields that random bytes would rarely get right, with the checksum last as it
    // depends on the rest. Byte 9 is left alone, so a data size above 50 can still be refused. The
    // size test guards the indexing.
    if ((mode & 2) != 0 && frame.size() == 64) {
      frame[0] = 0x10;
      frame[3] = 0x3C;
      frame[62] = xorOf(frame);
    }
    checkDecode(frame);
    auto decoded = padlume::protocol::DecodeResponse(frame);
    if (decoded) {
      checkParsers(*decoded);
      // The decoded frame serves as the first chunk and a built reply as the second, so a frame
      // from the decoder also goes through name assembly.
      checkName(*decoded, responseFrom(in));
    }
  } else if (mode < 0xC0) {
    padlume::protocol::Response chunk0 = responseFrom(in);
    padlume::protocol::Response chunk1 = responseFrom(in);
    checkParsers(chunk0);
    checkName(chunk0, chunk1);
  } else {
    checkEncodeRoundTrip(in);
  }
  return 0;
}
