// SPDX-License-Identifier: GPL-3.0-or-later
// The three standard descriptors at process start.
#pragma once

namespace padlume {

// Puts the null device on a closed standard input or standard error, so that
// no descriptor the program opens later (a controller's node) becomes one of
// them and receives the log or the warnings. A closed standard output is left
// closed: writing to it must still fail.
void fillClosedStdinAndStderr();

}  // namespace padlume
