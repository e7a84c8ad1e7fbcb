// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace padlume {

namespace {

// A decimal number filling the whole text.
bool readNumber(std::string_view text, uintmax_t& value) {
  const char* end = text.data() + text.size();
  auto [stop, failure] = std::from_chars(text.data(), end, value);
  // from_chars accepts a leading number, so "12x" is refused only because stop falls short of end;
  // an overflowing number fails by its error code.
  return !text.empty() && failure == std::errc() && stop == end;
}

}  // namespace

bool isJournalStream(int fd, std::string_view journalStream) {
  size_t colon = journalStream.find(':');
  if (fd < 0 || colon == std::string_view::npos) return false;
  uintmax_t device = 0;
  uintmax_t inode = 0;
  // Only the first colon splits the text: "8:123:4" leaves "123:4" as the inode, which is refused.
  if (!readNumber(journalStream.substr(0, colon), device) ||
      !readNumber(journalStream.substr(colon + 1), inode)) {
    return false;
  }
  struct stat st {};
  // A descriptor that cannot be examined, such as a closed one, counts as not the journal.
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<uintmax_t>(st.st_dev) == device && static_cast<uintmax_t>(st.st_ino) == inode;
}

bool writesToJournal(const Writer& writer) {
  // Null is tested first because a string_view cannot be built from it.
  const char* journalStream = std::getenv("JOURNAL_STREAM");
  return journalStream != nullptr && isJournalStream(writer.Fd(), journalStream);
}

}  // namespace padlume
