// SPDX-License-Identifier: GPL-3.0-or-later
// The one controller model padlume talks to.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace padlume::protocol {

inline constexpr uint16_t kVendorID = 0x1532;
inline constexpr uint16_t kProductID = 0x0A2E;
inline constexpr std::string_view kProductTitle = "Razer Wolverine V2 Chroma";
// How long one request and its reply may take unless the user says otherwise.
inline constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(1);

}  // namespace padlume::protocol
