// SPDX-License-Identifier: GPL-3.0-or-later
// Device information queries and the parsers of their replies.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "protocol/frame.h"

namespace padlume::protocol {

inline constexpr uint16_t kNameChunk1Offset = 40;

Request GetFirmwareVersion();
Request GetSerial();
Request GetDeviceNameChunk(uint16_t offset);
Request GetActiveProfile();

Result<std::string> ParseFirmwareVersion(const Response& reply);
Result<std::string> ParseSerial(const Response& reply);

struct DeviceNameChunk {
  uint8_t announcedLength = 0;
  // The tail of the reply's Args from position 5; valid while the reply lives.
  std::span<const uint8_t> bytes;
};
Result<DeviceNameChunk> ParseDeviceNameChunk(const Response& reply);

// UTF-16LE up to the first zero unit, as UTF-8 with white space trimmed.
std::string DecodeUTF16LE(std::span<const uint8_t> bytes);

// Joins the two chunk replies, cuts to chunk 0's announced length, decodes.
Result<std::string> AssembleDeviceName(const Response& chunk0, const Response& chunk1);

Result<uint8_t> ParseActiveProfile(const Response& reply);

}  // namespace padlume::protocol
