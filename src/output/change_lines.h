// SPDX-License-Identifier: GPL-3.0-or-later
// The change summary a terminal shows, derived from the facts of what an
// operation changes: a setting and its value per line, colours with their
// swatch.
#pragma once

#include <vector>

#include "core/report.h"
#include "output/human.h"

namespace padlume {

std::vector<ChangeView> changeLines(const ChangeFacts& facts);

}  // namespace padlume
