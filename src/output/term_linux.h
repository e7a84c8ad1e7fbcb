// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal queries on a real descriptor.
#pragma once

namespace padlume {

// TCGETS succeeds exactly when fd is a terminal.
bool isTerminal(int fd);
// TIOCGWINSZ column count; 80 when the query fails or reports 0 columns.
int terminalWidth(int fd);

}  // namespace padlume
