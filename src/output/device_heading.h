// SPDX-License-Identifier: GPL-3.0-or-later
// The heading block of one controller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/human.h"
#include "usb/discover.h"

namespace padlume {

// The product string, or the model's name when there is none.
std::string productTitle(const usb::DeviceInfo& info);
void renderDeviceHeading(const Human& h, int64_t number, std::string_view displayName,
                         const usb::DeviceInfo& info);

}  // namespace padlume
