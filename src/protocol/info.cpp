// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/info.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"

namespace padlume::protocol {

namespace {

// Builds the device information queries and turns their replies into values. The reply parsers
// check the status before they read any argument, and report problems as a failed Result. The
// device name spans two replies: AssembleDeviceName parses both chunks, joins them, cuts the
// result to the announced length and passes it to DecodeUTF16LE.
constexpr uint8_t kGeneralClass = 0x00;
constexpr uint8_t kFirmwareCommand = 0x87;
constexpr uint8_t kSerialCommand = 0x82;
constexpr uint8_t kDeviceNameCommand = 0xB4;
constexpr uint8_t kProfileClass = 0x05;
constexpr uint8_t kActiveProfileCommand = 0x84;

constexpr size_t kFirmwareArgs = 4;
constexpr size_t kSerialArgs = 22;
constexpr size_t kDeviceNameArgs = 45;
constexpr size_t kNameLengthPosition = 4;
constexpr size_t kNameChunkPosition = 5;

constexpr bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool isSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

Request GetFirmwareVersion() {
  // The vector's size becomes the frame's data size byte, so the number of zeros is part of the
  // request.
  return Request{kGeneralClass, kFirmwareCommand, std::vector<uint8_t>(kFirmwareArgs, 0x00)};
}

Request GetSerial() {
  return Request{kGeneralClass, kSerialCommand, std::vector<uint8_t>(kSerialArgs, 0x00)};
}

Request GetDeviceNameChunk(uint16_t offset) {
  Request request{kGeneralClass, kDeviceNameCommand, std::vector<uint8_t>(kDeviceNameArgs, 0x00)};
  // Low byte first: offset 40 is sent as 28 00, offset 300 as 2C 01.
  request.Args[2] = static_cast<uint8_t>(offset & 0xFF);
  request.Args[3] = static_cast<uint8_t>(offset >> 8);
  return request;
}

Request GetActiveProfile() { return Request{kProfileClass, kActiveProfileCommand, {0x00}}; }

Result<std::string> ParseFirmwareVersion(const Response& reply) {
  if (!reply.OK())
    return Fail(Error::Format("firmware query failed with status {}", StatusName(reply.Status)));
  const auto& args = reply.Args;
  if (args.size() < kFirmwareArgs)
    return Fail(Error::Format("firmware reply too short: {} bytes", args.size()));
  return fmt::format("{}.{}.{}.{}", args[0], args[1], args[2], args[3]);
}

Result<std::string> ParseSerial(const Response& reply) {
  if (!reply.OK())
    return Fail(Error::Format("serial query failed with status {}", StatusName(reply.Status)));
  // Only trailing zeros are cut; a zero inside the serial stays. An empty or all-zero reply gives
  // an empty string, not an error.
  size_t length = reply.Args.size();
  while (length > 0 && reply.Args[length - 1] == 0) --length;
  return std::string(reply.Args.begin(), reply.Args.begin() + static_cast<std::ptrdiff_t>(length));
}

Result<DeviceNameChunk> ParseDeviceNameChunk(const Response& reply) {
  if (!reply.OK())
    return Fail(Error::Format("device name query failed with status {}", StatusName(reply.Status)));
  std::span<const uint8_t> args = reply.Args;
  // Requires at least one name byte after the length byte, so a returned chunk is not empty.
  if (args.size() <= kNameChunkPosition) {
    return Fail(Error::Format("device name reply too short: {} bytes", args.size()));
  }
  // The announced length is passed on unchecked and may exceed the bytes held here;
  // AssembleDeviceName limits it.
  return DeviceNameChunk{args[kNameLengthPosition], args.subspan(kNameChunkPosition)};
}

std::string DecodeUTF16LE(std::span<const uint8_t> bytes) {
  // An odd last byte is dropped: five bytes hold two units.
  size_t unitCount = bytes.size() / 2;
  auto unitAt = [&](size_t k) {
    return static_cast<char32_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  };
  std::string out;
  for (size_t k = 0; k < unitCount; ++k) {
    char32_t unit = unitAt(k);
    if (unit == 0) break;
    // The bounds test comes before the look-ahead, so a high surrogate in the last unit does not
    // read past the end.
    if (isHighSurrogate(unit) && k + 1 < unitCount && isLowSurrogate(unitAt(k + 1))) {
      char32_t low = unitAt(++k);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The ++k above has consumed the
      // low half.
      appendUTF8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      // An unpaired surrogate is replaced alone, and the next unit is decoded on its own.
      appendUTF8(out, isSurrogate(unit) ? kReplacementChar : unit);
    }
  }
  return std::string(trimSpace(out));
}

Result<std::string> AssembleDeviceName(const Response& chunk0, const Response& chunk1) {
  DeviceNameChunk first = TRY(ParseDeviceNameChunk(chunk0));
  DeviceNameChunk second = TRY(ParseDeviceNameChunk(chunk1));
  // Chunk 1 starts at name offset 40 whatever chunk 0 carried, so chunk 0's
  // bytes past that point would repeat chunk 1's and shift the text.
  auto head = first.bytes.first(std::min(first.bytes.size(), size_t{kNameChunk1Offset}));
  std::vector<uint8_t> joined;
  joined.reserve(head.size() + second.bytes.size());
  joined.insert(joined.end(), head.begin(), head.end());
  joined.insert(joined.end(), second.bytes.begin(), second.bytes.end());
  // Counted in bytes, not UTF-16 units, and taken from chunk 0 only. With 40 + 40 bytes joined and
  // 50 announced, 25 units remain; an announced 200 is limited to the 80 present.
  size_t length = std::min(size_t{first.announcedLength}, joined.size());
  return DecodeUTF16LE(std::span<const uint8_t>(joined).first(length));
}

Result<uint8_t> ParseActiveProfile(const Response& reply) {
  if (!reply.OK())
    return Fail(
        Error::Format("active profile query failed with status {}", StatusName(reply.Status)));
  // Kept apart from profile 0, which is returned as a value. The number itself is not
  // range-checked.
  if (reply.Args.empty()) return Fail(Error::New("active profile reply empty"));
  return reply.Args[0];
}

}  // namespace padlume::protocol
