// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/term_linux.h"

#include <cerrno>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "output/human.h"

namespace padlume {
namespace {

// A pseudo-terminal pair; the tests query the slave side, as the program
// queries the terminal it writes to.
class PtyTest : public ::testing::Test {
 protected:
  // Setup can stop part-way by a skip or a failed assertion. The test body is then not run, but
  // TearDown still is.
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) GTEST_SKIP() << "no pseudo-terminals here: " << errnoText(errno);
    ASSERT_EQ(::grantpt(master_), 0) << errnoText(errno);
    // The slave side can't be opened until the master has been unlocked.
    ASSERT_EQ(::unlockpt(master_), 0) << errnoText(errno);
    const char* name = ::ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave_, 0) << errnoText(errno);
  }

  // The descriptors start at -1, so whatever SetUp did not get to open is left alone.
  void TearDown() override {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // Sets the size through the slave, the same descriptor the tests then query. A failed assertion
  // here is recorded but returns only from this helper.
  void setColumns(unsigned short columns) {
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(::ioctl(slave_, TIOCSWINSZ, &size), 0) << errnoText(errno);
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PtyTest, TerminalReportsItsWidth) {
  EXPECT_TRUE(isTerminal(slave_));
  setColumns(120);
  EXPECT_EQ(terminalWidth(slave_), 120);
}

TEST_F(PtyTest, ZeroColumnsMeansDefaultWidth) {
  // The ioctl succeeds but reports 0 columns, a width nothing can be laid out in, so 80 is
  // expected.
  setColumns(0);
  EXPECT_EQ(terminalWidth(slave_), 80);
}

TEST_F(PtyTest, NewHumanOnTerminalTakesItsWidth) {
  setColumns(120);
  FdWriter out(slave_);
  Human h = newHuman(out);
  EXPECT_TRUE(h.terminal);
  EXPECT_EQ(h.width, 120);
}

TEST(TermLinuxTest, PipeIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0) << errnoText(errno);
  // The write end is queried, since output goes there. A pipe has no window size, so the width
  // falls back to 80.
  EXPECT_FALSE(isTerminal(fds[1]));
  EXPECT_EQ(terminalWidth(fds[1]), 80);

  FdWriter out(fds[1]);
  Human h = newHuman(out);
  EXPECT_FALSE(h.terminal);
  EXPECT_FALSE(h.colour);
  EXPECT_EQ(h.width, 80);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TermLinuxTest, BadDescriptorIsNotATerminal) {
  EXPECT_FALSE(isTerminal(-1));
  // No open descriptor is ever -1, so the size query must fail and give 80.
  EXPECT_EQ(terminalWidth(-1), 80);
}

}  // namespace
}  // namespace padlume
