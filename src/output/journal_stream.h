// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a stream is the systemd journal's. systemd connects a service's
// standard error to the journal through a stream socket and names that
// socket in JOURNAL_STREAM, as "DEVICE:INODE" in decimal; a descriptor is
// that stream only when its own device and inode match, since a program the
// service starts with other descriptors inherits the variable all the same.
// The journal takes one line per message, with a "<N>" priority prefix.
#pragma once

#include <string_view>

#include "base/writer.h"

namespace padlume {

// The syslog priority prefix of an error line.
inline constexpr std::string_view kJournalErrorPrefix = "<3>";

// fd is the stream that `journalStream` (JOURNAL_STREAM's value) names.
bool isJournalStream(int fd, std::string_view journalStream);
// The writer is an operating-system file, and the journal's stream that
// this process's JOURNAL_STREAM names.
bool writesToJournal(const Writer& writer);

}  // namespace padlume
