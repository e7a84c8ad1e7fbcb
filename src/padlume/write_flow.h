// SPDX-License-Identifier: GPL-3.0-or-later
// Carries out a plan on one controller.
#pragma once

#include "base/error.h"
#include "base/writer.h"
#include "padlume/command.h"
#include "padlume/device_access.h"
#include "padlume/human.h"
#include "padlume/plan.h"

namespace padlume {

Status runWrite(const Command& cmd, const human& h, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& p);

}  // namespace padlume
