// SPDX-License-Identifier: GPL-3.0-or-later
// The heading block of one controller.
#pragma once

#include <string_view>

#include "core/report.h"
#include "output/human.h"

namespace padlume {

// displayName, when the controller told one, stands for its product string.
void renderDeviceHeading(const Human& h, const ControllerIdentity& controller,
                         std::string_view displayName);

}  // namespace padlume
