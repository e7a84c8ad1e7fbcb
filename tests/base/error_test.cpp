// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace padlume {
namespace {

// Pins how error values build their text, how their causes and members stay searchable, and how
// they turn into exit codes. Errors start from an errno number or a text and are then wrapped,
// joined or prefixed. The checks read the links underneath as well as the message, because correct
// text alone would not show that Is still finds the original errno.
TEST(ErrorTest, SystemErrorsReadAsLowerCaseDescriptions) {
  EXPECT_EQ(Error::Errno(ETIMEDOUT).Message(), "connection timed out");
  EXPECT_EQ(Error::Errno(ENOENT).Message(), "no such file or directory");
  EXPECT_EQ(Error::Errno(EPIPE).Message(), "broken pipe");
  EXPECT_EQ(Error::Errno(EIO).Message(), "input/output error");
}

TEST(ErrorTest, WrapKeepsTheCauseReachable) {
  Error err = Wrap(Wrap(Error::Errno(ETIMEDOUT), "interrupt IN 0x{:02x}", 0x81), "firmware query");
  EXPECT_EQ(err.Message(), "firmware query: interrupt IN 0x81: connection timed out");
  EXPECT_TRUE(err.Is(ETIMEDOUT));
  EXPECT_FALSE(err.Is(EPIPE));
}

TEST(ErrorTest, JoinListsMembersOnePerLineAndKeepsThemReachable) {
  Error joined = Error::Join({Error::New("first"), Wrap(Error::Errno(EBUSY), "second")});
  EXPECT_EQ(joined.Message(), "first\nsecond: device or resource busy");
  EXPECT_TRUE(joined.Is(EBUSY));
  // Joining a joined error with one more still prints one flat line per leaf, while two empty
  // inputs give no error at all.
  auto nested = JoinOptional(joined, Error::New("third"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->Message(), "first\nsecond: device or resource busy\nthird");
  EXPECT_FALSE(JoinOptional(std::nullopt, std::nullopt));
}

// A report prints a line per member, so a hint after the first member must
// stay a member of its own under any number of prefixes.
TEST(ErrorTest, PrefixFirstLineKeepsTheLinesAfterTheFirstApart) {
  Error plain = PrefixFirstLine("p:3: ", Error::Errno(EBUSY));
  EXPECT_EQ(plain.Message(), "p:3: device or resource busy");
  EXPECT_TRUE(plain.Members().empty());
  ASSERT_NE(plain.Cause(), nullptr);
  EXPECT_TRUE(plain.Is(EBUSY));

  // The first line belongs to a member of a member, so the prefix has to travel two levels down
  // and leave "hint" and "last" untouched.
  Error hinted =
      Error::Join({Error::Join({Error::Errno(EIO), Error::New("hint")}), Error::New("last")});
  // The inner call runs first, so its "left " ends up to the right of "p:3: ".
  Error twice = PrefixFirstLine("p:3: ", PrefixFirstLine("left ", hinted));
  EXPECT_EQ(twice.Message(), "p:3: left input/output error\nhint\nlast");
  ASSERT_EQ(twice.Members().size(), 2u);
  ASSERT_EQ(twice.Members()[0].Members().size(), 2u);
  EXPECT_EQ(twice.Members()[0].Members()[0].Message(), "p:3: left input/output error");
  EXPECT_EQ(twice.Members()[0].Members()[1].Message(), "hint");
  EXPECT_TRUE(twice.Is(EIO));
}

TEST(ErrorTest, ExitCodeFindsTheFirstCLIErrorInTheChain) {
  EXPECT_EQ(exitCode(Error::New("plain")), 1);
  Error cli = Error::CLI(Error::New("bad option"), 2);
  EXPECT_EQ(cli.Message(), "bad option");
  EXPECT_EQ(exitCode(cli), 2);
  EXPECT_EQ(exitCode(Wrap(cli, "outer")), 2);
}

Result<int> half(int v) {
  if (v % 2 != 0) return Fail(Error::Format("odd value {}", v));
  return v / 2;
}

Result<int> quarter(int v) {
  int h = TRY(half(v));
  return TRY(half(h));
}

TEST(ErrorTest, TryPassesErrorsOnUnchanged) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3, and the second half then fails on 3.
  ASSERT_FALSE(quarter(6));
  EXPECT_EQ(quarter(6).error().Message(), "odd value 3");
}

}  // namespace
}  // namespace padlume
