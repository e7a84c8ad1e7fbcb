// SPDX-License-Identifier: GPL-3.0-or-later
// The system's profiles in a folder of the test's own: checked before they
// are written, written whole with mode 0644, refused by name.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/bus_names.h"
#include "service/system_profiles.h"

namespace padlume::service {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder and a SystemProfiles working in its "padlume" subfolder. That
// subfolder is not made here, so a test either lets set() create it or creates it itself before
// planting files.
class SystemProfilesTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's folders.
  SystemProfilesTest()
      : dir_(fs::temp_directory_path() / ("padlume-profiles-" + std::to_string(getpid()))),
        profiles_((dir_ / "padlume").string()) {
    fs::create_directories(dir_);
  }
  ~SystemProfilesTest() override { fs::remove_all(dir_); }

  // A file that cannot be opened reads as an empty string, so comparing with expected text fails
  // rather than throws.
  std::string contentOf(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must stay declared before profiles_, whose constructor argument is built from it.
  fs::path dir_;
  SystemProfiles profiles_;
};

TEST_F(SystemProfilesTest, SetGetAndRemoveTheCommonOneAndAPortsOwn) {
  // An empty port means the common profile, stored as "profile"; a port's own is stored as its
  // path plus ".profile".
  ASSERT_TRUE(profiles_.set("", "rgb static FF00FF\n"));
  ASSERT_TRUE(profiles_.set("3-1.4", "brightness 2\n"));
  EXPECT_EQ(contentOf(dir_ / "padlume/profile"), "rgb static FF00FF\n");
  EXPECT_EQ(contentOf(dir_ / "padlume/3-1.4.profile"), "brightness 2\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "padlume/profile").c_str(), &st), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100644 becomes
  // 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(profiles_.get("3-1.4").value_or(""), "brightness 2\n");
  // Replaced whole, and no temporary file left beside it.
  ASSERT_TRUE(profiles_.set("", "rgb off\n"));
  EXPECT_EQ(profiles_.get("").value_or(""), "rgb off\n");
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "padlume")) ++files;
  // Only "profile" and "3-1.4.profile" may be there after three calls to set(); a leftover
  // temporary file would make it 3.
  EXPECT_EQ(files, 2u);
  ASSERT_TRUE(profiles_.remove("3-1.4"));
  auto gone = profiles_.get("3-1.4");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().name, bus::kErrorNoSuchProfile);
}

TEST_F(SystemProfilesTest, ARenameReplacesALinkInsteadOfWritingThroughIt) {
  fs::create_directories(dir_ / "padlume");
  std::ofstream(dir_ / "elsewhere") << "kept\n";
  // Opening this path for writing would follow the link and overwrite "elsewhere"; a rename onto
  // it replaces the link itself.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "padlume/profile");
  ASSERT_TRUE(profiles_.set("", "rgb off\n"));
  EXPECT_EQ(contentOf(dir_ / "elsewhere"), "kept\n");
  EXPECT_FALSE(fs::is_symlink(dir_ / "padlume/profile"));
}

TEST_F(SystemProfilesTest, WrongCallsAreRefusedByNameAndChangeNothing) {
  // A valid profile to start from, read back after the loop to show that no refused call touched
  // it.
  ASSERT_TRUE(profiles_.set("", "rgb off\n"));
  struct Case {
    const char* name;
    std::string port;
    std::string text;
    const char* errorName;
    std::string message;
  };
  // Messages are matched as substrings, so "profile:2: " fixes only the line number. In "1-02" the
  // zero is the third character, hence offset 2. The large text is 65 * 1024 = 66560 bytes, above
  // the limit of 65536.
  const Case cases[] = {
      {"a port that is no USB path", "../profile", "rgb off\n", bus::kErrorInvalidArgument,
       "invalid USB path \"../profile\""},
      {"a port with a leading zero", "1-02", "rgb off\n", bus::kErrorInvalidArgument,
       "a leading zero at offset 2"},
      {"a wrong line", "", "rgb off\nrgb blink\n", bus::kErrorInvalidProfile, "profile:2: "},
      {"a profile over 64 KiB", "", std::string(65 * 1024, '#'), bus::kErrorInvalidProfile,
       "larger than 64 KiB"},
      {"an option that no profile line may carry", "", "rgb off --all\n", bus::kErrorInvalidProfile,
       "profile:1: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto set = profiles_.set(c.port, c.text);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().name, c.errorName);
    EXPECT_NE(set.error().message.find(c.message), std::string::npos) << set.error().message;
  }
  EXPECT_EQ(profiles_.get("").value_or(""), "rgb off\n");
  // "1-9" is a well-formed port without a file, so the error is about the missing profile and not
  // the argument.
  auto missing = profiles_.remove("1-9");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().name, bus::kErrorNoSuchProfile);
}

// The service reads as root for callers who are not: it hands out only what
// every user could read, and says what else it found.
TEST_F(SystemProfilesTest, GetReadsOnlyARootOwnedFileEveryoneMayRead) {
  fs::create_directories(dir_ / "padlume");
  const std::string profile = (dir_ / "padlume/1-2.profile").string();
  std::ofstream(dir_ / "secret") << "root:secret\n";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string message;
  };
  // Each plant makes one kind of file get() must refuse. The FIFO has no writer, so a plain
  // blocking open for reading would hang the test.
  const Case cases[] = {
      {"a link to a file", [&] { fs::create_symlink(dir_ / "secret", profile); },
       "profile " + profile + " is a symbolic link, not a regular file"},
      {"a file only its owner may read",
       [&] {
         std::ofstream(profile) << "rgb off\n";
         fs::permissions(profile, fs::perms(0600));
       },
       "profile " + profile + " may not be read by every user (mode 0600)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(profile.c_str(), 0644), 0); },
       "profile " + profile + " is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case planted. Removing a link leaves its target alone, and a
    // missing file is no error.
    fs::remove(profile);
    c.plant();
    auto got = profiles_.get("1-2");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().name, bus::kErrorFailed);
    // Compared whole. When the test is not root these files have a wrong owner too, so type and
    // mode must be reported ahead of the owner.
    EXPECT_EQ(got.error().message, c.message);
  }
  // A file of another owner, where the test may make one.
  fs::remove(profile);
  std::ofstream(profile) << "rgb off\n";
  // Set explicitly so that the umask has no say: type and mode are now in order, and only the
  // owner is left to object to.
  fs::permissions(profile, fs::perms(0644));
  if (::geteuid() == 0 && ::chown(profile.c_str(), 1000, 1000) == 0) {
    auto got = profiles_.get("1-2");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "profile " + profile + " is owned by uid 1000, not by root");
  } else if (::geteuid() == 0) {
    // Fails loudly, since as root the owner check would otherwise go untested unnoticed.
    ADD_FAILURE() << "root could not chown " << profile;
  } else {
    // Not root: the test's own files are another user's.
    auto got = profiles_.get("1-2");
    ASSERT_FALSE(got);
    // Only part of the message is compared, as the uid in it depends on who runs the test.
    EXPECT_NE(got.error().message.find("not by root"), std::string::npos);
  }
}

}  // namespace
}  // namespace padlume::service
