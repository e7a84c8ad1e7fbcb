// SPDX-License-Identifier: GPL-3.0-or-later
// The records of detached drivers in a folder of the test's own, written
// and read as root and as other users (whose files the test, as root,
// gives them), and what a hostile user may plant there: none of it is
// followed, waited for or believed.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "flows/driver_record_files.h"

namespace padlume {
namespace {

namespace fs = std::filesystem;

// usbfs's number of bus 1, device 5: /dev/bus/usb/001/005.
const dev_t kNode = ::makedev(189, 4);
constexpr const char* kPath = "/dev/bus/usb/001/005";
constexpr uid_t kUser = 1000;
constexpr uid_t kOtherUser = 1001;

class DriverRecordFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folders must be root's, and the other users' files theirs.
    if (::geteuid() != 0) GTEST_SKIP() << "the records' owners need root to be made";
    root_ = fs::temp_directory_path() / ("padlume-records-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::permissions(root_, fs::perms(0755));
    fs::create_directory(root_ / "users");
    fs::permissions(root_ / "users", fs::perms(01777));
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  DriverRecordFiles as(uid_t euid, bool userMayWrite = true) {
    return DriverRecordFiles(root_.string(), euid,
                             [userMayWrite](uid_t, const std::string&) { return userMayWrite; });
  }
  // The user files of the node, whoever wrote them.
  std::vector<fs::path> userRecords() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(root_ / "users")) {
      if (entry.path().filename().string().starts_with("001-005.")) found.push_back(entry.path());
    }
    return found;
  }
  // A record written as `owner` would write it.
  void writeUserRecord(uid_t owner) {
    DriverRecordFiles writer = as(owner);
    writer.detaching(kNode, kPath, "xpad");
    for (const fs::path& file : userRecords()) ASSERT_EQ(::lchown(file.c_str(), owner, owner), 0);
  }
  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(DriverRecordFilesTest, RootsRecordIsReadByAllAndGoesWhenSettled) {
  DriverRecordFiles root = as(0);
  root.detaching(kNode, kPath, "xpad");
  EXPECT_EQ(contentOf(root_ / "001-005"), "xpad\n");
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "001-005").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(root.recordedNodes(), (std::vector<std::string>{kPath}));
  for (uid_t reader : {uid_t{0}, kUser}) {
    SCOPED_TRACE(reader);
    EXPECT_EQ(as(reader).leftDetached(kNode, kPath).value_or("<none>"), "xpad");
  }
  // Another node's record is not this one's.
  EXPECT_FALSE(root.leftDetached(::makedev(189, 5), "/dev/bus/usb/001/006"));
  root.settled(kNode, kPath);
  EXPECT_FALSE(fs::exists(root_ / "001-005"));
  EXPECT_EQ(root.recordedNodes(), (std::vector<std::string>{}));
}

// A user's record counts for that user, and for root only while the user
// may write the node; another user ignores it. Root may remove it, another
// user may not.
TEST_F(DriverRecordFilesTest, AUsersRecordIsTrustedByItsWriterAndByRootWhileTheUserMayWrite) {
  writeUserRecord(kUser);
  ASSERT_EQ(userRecords().size(), 1u);
  EXPECT_EQ(contentOf(userRecords()[0]), "xpad\n");
  EXPECT_EQ(as(kUser).leftDetached(kNode, kPath).value_or("<none>"), "xpad");
  EXPECT_EQ(as(0, true).leftDetached(kNode, kPath).value_or("<none>"), "xpad");
  EXPECT_FALSE(as(0, false).leftDetached(kNode, kPath));
  EXPECT_FALSE(as(kOtherUser).leftDetached(kNode, kPath));
  as(kOtherUser).settled(kNode, kPath);
  EXPECT_EQ(userRecords().size(), 1u);
  as(0).settled(kNode, kPath);
  EXPECT_EQ(userRecords().size(), 0u);
}

// What a hostile user may plant where records go is neither followed nor
// waited for nor believed; nor is a folder that others may write.
TEST_F(DriverRecordFilesTest, WhatAHostileUserPlantsIsNotBelieved) {
  std::ofstream(root_ / "secret") << "xpad\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const fs::path users = root_ / "users";
  const Case cases[] = {
      {"a link to a record", [&] { fs::create_symlink(root_ / "secret", users / "001-005.link"); }},
      {"a FIFO, which would wait for a writer",
       [&] { ASSERT_EQ(::mkfifo((users / "001-005.fifo").c_str(), 0644), 0); }},
      {"a record larger than one",
       [&] { std::ofstream(users / "001-005.big") << std::string(4096, 'x') << "\n"; }},
      {"a record whose driver is no name",
       [&] { std::ofstream(users / "001-005.bad") << "../../x\n"; }},
      {"a hard link to root's record",
       [&] {
         std::ofstream(root_ / "001-006") << "xpad\n";
         fs::create_hard_link(root_ / "001-006", users / "001-005.hard");
       }},
      {"a record in root's folder that root does not own",
       [&] {
         std::ofstream(root_ / "001-005") << "xpad\n";
         ASSERT_EQ(::chown((root_ / "001-005").c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"root's folder writable by others",
       [&] {
         std::ofstream(root_ / "001-005") << "xpad\n";
         fs::permissions(root_, fs::perms(0777));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(users)) fs::remove(entry.path());
    fs::remove(root_ / "001-005");
    fs::remove(root_ / "001-006");
    fs::permissions(root_, fs::perms(0755));
    c.plant();
    for (const auto& entry : fs::directory_iterator(users)) {
      (void)::lchown(entry.path().c_str(), kOtherUser, kOtherUser);
    }
    EXPECT_FALSE(as(0).leftDetached(kNode, kPath));
    EXPECT_FALSE(as(kOtherUser).leftDetached(kNode, kPath));
  }
  fs::permissions(root_, fs::perms(0755));
  fs::remove(root_ / "001-005");
  // The users' folder without the sticky bit, where anyone could replace
  // anyone's record.
  for (const auto& entry : fs::directory_iterator(users)) fs::remove(entry.path());
  writeUserRecord(kUser);
  fs::permissions(users, fs::perms(0777));
  EXPECT_FALSE(as(kUser).leftDetached(kNode, kPath));
}

// Where no tmpfiles.d made them, root makes the folders; a user writes
// nothing then, and nothing fails.
TEST_F(DriverRecordFilesTest, RootMakesTheFoldersAUserDoesWithout) {
  fs::remove_all(root_);
  as(kUser).detaching(kNode, kPath, "xpad");
  EXPECT_FALSE(fs::exists(root_));
  as(0).detaching(kNode, kPath, "xpad");
  EXPECT_EQ(fs::status(root_).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(root_ / "users").permissions(), fs::perms(01777));
  EXPECT_EQ(as(0).leftDetached(kNode, kPath).value_or("<none>"), "xpad");
  as(0).forget(kPath);
  EXPECT_FALSE(fs::exists(root_ / "001-005"));
}

TEST(DriverRecordNamesTest, ANameIsTheNodesBusAndDeviceNumber) {
  EXPECT_EQ(recordName(::makedev(189, 4)), "001-005");
  EXPECT_EQ(recordName(::makedev(189, 128 + 127)), "002-128");
  EXPECT_EQ(recordedNode("002-128"), "/dev/bus/usb/002/128");
  EXPECT_EQ(recordedNode("001-005.a1b2c3"), "/dev/bus/usb/001/005");
  for (const char* none : {"users", "001-05", "001_005", "001-005x", "0a1-005"}) {
    SCOPED_TRACE(none);
    EXPECT_EQ(recordedNode(none), "");
  }
}

}  // namespace
}  // namespace padlume
