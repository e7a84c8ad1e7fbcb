// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/journal_stream.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace padlume {
namespace {

// A socket stands for the journal's stream, another for a descriptor that a
// program started by the service got in its place.
TEST(JournalStreamTest, OnlyTheStreamTheVariableNamesIsTheJournal) {
  int journal[2];
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, journal), 0) << errnoText(errno);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0) << errnoText(errno);
  struct stat st {};
  ASSERT_EQ(::fstat(journal[0], &st), 0);
  const std::string named = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);

  EXPECT_TRUE(isJournalStream(journal[0], named));
  EXPECT_FALSE(isJournalStream(other[0], named));
  EXPECT_FALSE(isJournalStream(-1, named));
  for (const std::string& malformed :
       {std::string(), std::string(":"), std::to_string(st.st_dev), std::to_string(st.st_dev) + ":",
        ":" + std::to_string(st.st_ino), named + ":1", named + " ", " " + named,
        std::to_string(st.st_dev) + ":x",
        std::to_string(st.st_dev) + ":-" + std::to_string(st.st_ino)}) {
    SCOPED_TRACE("JOURNAL_STREAM=" + malformed);
    EXPECT_FALSE(isJournalStream(journal[0], malformed));
  }
  for (int fd : {journal[0], journal[1], other[0], other[1]}) ::close(fd);
}

}  // namespace
}  // namespace padlume
