// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a profile on the real file system: what is not a regular file is
// looked at and never opened for reading, and a file put at the path between
// the look and the opening is never read.
#include "flows/profile_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/profile.h"
#include "flows/fake_access.h"
#include "flows/front_end_run.h"
#include "usb/fake_kernel.h"

namespace padlume {
namespace {

namespace fs = std::filesystem;

// The live kernel, with every open recorded; `beforeReopen` runs once, just
// before the first open that is not the look through O_PATH.
class RecordingSys final : public usb::Sys {
 public:
  struct Open {
    std::string path;
    int flags;
  };
  std::vector<Open> opens;
  std::function<void()> beforeReopen;
  bool noProc = false;  // as if no /proc were mounted

  int open(const std::string& path, int flags, int& fd) override {
    opens.push_back({path, flags});
    if ((flags & O_PATH) == 0 && beforeReopen) {
      beforeReopen();
      beforeReopen = nullptr;
    }
    if (noProc && path.starts_with("/proc/")) return ENOENT;
    // A reading that would wait for a FIFO's writer fails here instead of
    // holding the test for ever.
    struct stat st {};
    if ((flags & (O_PATH | O_NONBLOCK)) == 0 && ::stat(path.c_str(), &st) == 0 &&
        S_ISFIFO(st.st_mode)) {
      return EWOULDBLOCK;
    }
    return live().open(path, flags, fd);
  }
  int close(int fd) override { return live().close(fd); }
  int closeRange(unsigned first, unsigned last) override { return live().closeRange(first, last); }
  int fstat(int fd, struct stat& st) override { return live().fstat(fd, st); }
  int read(int fd, std::span<uint8_t> buffer, size_t& count) override {
    return live().read(fd, buffer, count);
  }
  int openAt(int dirfd, const char* path, int flags, int& fd) override {
    return live().openAt(dirfd, path, flags, fd);
  }
  int readDirectory(int fd, std::span<uint8_t> buffer, size_t& count) override {
    return live().readDirectory(fd, buffer, count);
  }
  int readLinkAt(int dirfd, const char* path, std::span<char> buffer, size_t& count) override {
    return live().readLinkAt(dirfd, path, buffer, count);
  }
  int accessAt(int dirfd, const char* path, int mode, int flags) override {
    return live().accessAt(dirfd, path, mode, flags);
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    return live().ioctl(fd, request, arg);
  }
  int ioctlValue(int fd, unsigned long request, void* arg, int& value) override {
    return live().ioctlValue(fd, request, arg, value);
  }
  int flock(int fd, int operation) override { return live().flock(fd, operation); }
  int epollCreate1(int flags, int& fd) override { return live().epollCreate1(flags, fd); }
  int epollCtl(int epfd, int op, int fd, epoll_event* event) override {
    return live().epollCtl(epfd, op, fd, event);
  }
  int epollWait(int epfd, epoll_event* events, int maxEvents, int timeoutMs, int& count) override {
    return live().epollWait(epfd, events, maxEvents, timeoutMs, count);
  }
  int signalMask(int how, const sigset_t* set, sigset_t* old) override {
    return live().signalMask(how, set, old);
  }
  int signalAction(int signum, const struct sigaction* action, struct sigaction* old) override {
    return live().signalAction(signum, action, old);
  }
  int signalFd(const sigset_t& set, int flags, int& fd) override {
    return live().signalFd(set, flags, fd);
  }
  std::chrono::nanoseconds now() override { return live().now(); }

  // Opens that could have acted on the file: all but the look.
  size_t openings() const {
    size_t n = 0;
    for (const Open& o : opens) n += (o.flags & O_PATH) == 0 ? 1 : 0;
    return n;
  }

 private:
  static usb::Sys& live() { return usb::liveSys(); }
};

class ProfileFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "padlume-profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Searchable by the unprivileged user of the permission cases.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_ / "closed", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string file(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
    return path(name);
  }

  fs::path dir_;
};

TEST_F(ProfileFileTest, RefusesWhatIsNotARegularFileWithoutOpeningIt) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("dir"));
  fs::create_symlink(path("loop-b"), path("loop-a"));
  fs::create_symlink(path("loop-a"), path("loop-b"));
  fs::create_symlink(path("fifo"), path("to-fifo"));
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      // Opened for reading, a FIFO without a writer blocks for ever.
      {path("fifo"), "profile " + path("fifo") + " is a FIFO, not a regular file"},
      {path("to-fifo"), "profile " + path("to-fifo") + " is a FIFO, not a regular file"},
      // Opened and read, /dev/zero gives bytes without end.
      {"/dev/zero", "profile /dev/zero is a character device, not a regular file"},
      {path("dir"), "read profile " + path("dir") + ": is a directory"},
      {path("loop-a"), "read profile " + path("loop-a") +
                           ": its symbolic links loop or nest too deeply (too many levels of "
                           "symbolic links)"},
      {path("none"), "read profile " + path("none") + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingSys calls;
    auto read = readProfile(calls, c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), c.want);
    EXPECT_EQ(calls.openings(), 0u);
  }
}

TEST_F(ProfileFileTest, ReadsARegularFileOpenedWithoutBlockingUpToTheLimit) {
  const std::string fits = file("fits", std::string(kMaxProfileBytes, '#'));
  const std::string big = file("big", std::string(kMaxProfileBytes + 1, '#'));
  fs::create_symlink(fits, path("link"));
  for (const std::string& name : {fits, path("link")}) {
    RecordingSys calls;
    auto read = readProfile(calls, name);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_EQ(read->size(), kMaxProfileBytes);
    ASSERT_EQ(calls.opens.size(), 2u);
    EXPECT_EQ(calls.opens[0].flags, O_PATH | O_CLOEXEC);
    EXPECT_EQ(calls.opens[1].flags, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  EXPECT_EQ(readProfile(usb::liveSys(), big).error().Message(),
            "profile " + big + " is larger than 64 KiB");
}

// Whatever is put at the path after the look, the file read is the one
// looked at: through /proc the same inode is opened; without /proc the path
// is opened again and what it leads to now is refused unread.
TEST_F(ProfileFileTest, AFileSwappedAfterTheLookIsNeverRead) {
  const std::string profile = path("profile");
  struct Case {
    bool fifo;  // what is put at the path: a FIFO, or another regular file
    bool noProc;
    bool refused;
  } cases[] = {
      {false, false, false},
      {false, true, true},
      {true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fifo ? "a FIFO" : "a file") + (c.noProc ? " without /proc" : ""));
    file("profile", "rgb off\n");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path("swap").c_str(), 0600), 0);
    } else {
      file("swap", "brightness 1\n");
    }
    RecordingSys calls;
    calls.noProc = c.noProc;
    calls.beforeReopen = [&] { fs::rename(path("swap"), profile); };
    auto read = readProfile(calls, profile);
    if (c.refused) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Message(),
                "profile " + profile + " changed while it was being opened");
    } else {
      ASSERT_TRUE(read) << read.error().Message();
      EXPECT_EQ(*read, "rgb off\n");
    }
  }
}

// Root reads any file whatever its permission bits, so as root the reading
// runs in a child that has become the unprivileged user first.
TEST_F(ProfileFileTest, AnUnreadableFileOrDirectoryIsRefusedAsSuch) {
  const std::string unreadable = file("unreadable", "rgb off\n");
  fs::permissions(unreadable, fs::perms::none);
  fs::create_directory(path("closed"));
  const std::string inside = file("closed/profile", "rgb off\n");
  fs::permissions(path("closed"), fs::perms::none);
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {unreadable, "permission denied reading profile " + unreadable +
                       ": this user may not read it (permission denied)"},
      {inside, "permission denied reading profile " + inside +
                   ": a directory on its path may not be searched by this user (permission "
                   "denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      constexpr uid_t kNobody = 65534;
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
           ::setresuid(kNobody, kNobody, kNobody) != 0)) {
        ::_exit(77);
      }
      auto read = readProfile(usb::liveSys(), c.path);
      std::string message = read ? std::string("read") : read.error().Message();
      ssize_t ignored = ::write(pipeFds[1], message.data(), message.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "root cannot become uid 65534 here";
    EXPECT_EQ(message, c.want);
  }
}

// The grammar only names the profile; the front end reads it before it
// runs anything, and a profile it cannot read is a wrong command line.
TEST(ProfileReadTest, TheFrontEndReadsTheProfileTheGrammarNamed) {
  const std::vector<std::string> args = {"apply", "/dev/null"};
  auto cmd = parseArgs(args);
  ASSERT_TRUE(cmd) << cmd.error().Message();
  EXPECT_EQ(cmd->profilePath, "/dev/null");
  EXPECT_TRUE(cmd->profile.lines.empty());
  testing_support::Outcome o = testing_support::runWith(args);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, std::string(testing_support::kHeader) +
                       "Error: profile /dev/null is a character device, not a regular file.\n"
                       "Run \"padlume --help\" for commands.\n");
}

// Through the fake kernel: the calls a read makes, each failure with the
// message it gives, and every descriptor closed whatever failed.
class ProfileReadSeamTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(kernel.openDescriptors(), 0u) << "a descriptor was left open";
    EXPECT_EQ(kernel.violations(), std::vector<std::string>{});
  }
  usb::fake::FakeKernel kernel;
};

TEST_F(ProfileReadSeamTest, LooksThenReopensThroughProcAndReadsToTheEnd) {
  kernel.addNode("/etc/padlume/profile", usb::fake::regularFile("rgb off\n"));
  auto read = readProfile(kernel, "/etc/padlume/profile");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, "rgb off\n");
  EXPECT_EQ(kernel.calls(), (std::vector<std::string>{"open-path", "fstat", "open", "close",
                                                      "fstat", "read", "read", "close"}));
  // Without /proc the path is opened again, and must lead to the same file.
  kernel.unmountProc();
  kernel.clearCalls();
  EXPECT_EQ(readProfile(kernel, "/etc/padlume/profile").value_or(""), "rgb off\n");
  EXPECT_EQ(kernel.readWriteOpens("/etc/padlume/profile"), 2) << "one opening for each read";
  kernel.replaceAfterLook("/etc/padlume/profile", usb::fake::regularFile("brightness 1\n"));
  EXPECT_EQ(readProfile(kernel, "/etc/padlume/profile").error().Message(),
            "profile /etc/padlume/profile changed while it was being opened");
}

// An interrupted read is read again: no handler that could interrupt one
// is installed while a profile is read, but the seam leaves EINTR to its
// callers all the same.
TEST_F(ProfileReadSeamTest, AnInterruptedReadIsReadAgain) {
  kernel.addNode("/p", usb::fake::regularFile("rgb off\nbrightness 9\n"));
  kernel.fail(usb::fake::Op::Read, EINTR, 3);
  auto read = readProfile(kernel, "/p");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, "rgb off\nbrightness 9\n");
}

TEST_F(ProfileReadSeamTest, EachFailingCallIsReportedAsTheProfilesFailure) {
  using usb::fake::Op;
  struct Case {
    const char* what;
    Op op;
    int err;
    std::string want;
  } cases[] = {
      {"the look is interrupted", Op::OpenPath, EINTR, "read profile /p: interrupted system call"},
      {"a directory on the path may not be searched", Op::OpenPath, EACCES,
       "permission denied reading profile /p: a directory on its path may not be searched by "
       "this user (permission denied)"},
      {"the path names nothing", Op::OpenPath, ENOENT,
       "read profile /p: no such file or directory"},
      {"the file may not be read", Op::Open, EACCES,
       "permission denied reading profile /p: this user may not read it (permission denied)"},
      {"the look's fstat fails", Op::Fstat, EIO, "read profile /p: input/output error"},
      {"the read fails", Op::Read, EIO, "read profile /p: input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel.addNode("/p", usb::fake::regularFile("rgb off\n"));
    kernel.fail(c.op, c.err);
    auto read = readProfile(kernel, "/p");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().Message(), c.want);
    EXPECT_EQ(kernel.openDescriptors(), 0u);
  }
  // A file that is not there, and one its mode keeps from this user.
  EXPECT_EQ(readProfile(kernel, "/none").error().Message(),
            "read profile /none: no such file or directory");
  usb::fake::FakeNode unreadable = usb::fake::regularFile("rgb off\n");
  unreadable.openErr = EACCES;
  kernel.addNode("/unreadable", unreadable);
  EXPECT_EQ(readProfile(kernel, "/unreadable").error().Message(),
            "permission denied reading profile /unreadable: this user may not read it "
            "(permission denied)");
  // What is not a regular file is never opened for reading.
  usb::fake::FakeNode fifo;
  fifo.type = S_IFIFO;
  kernel.addNode("/fifo", fifo);
  EXPECT_EQ(readProfile(kernel, "/fifo").error().Message(),
            "profile /fifo is a FIFO, not a regular file");
  EXPECT_EQ(kernel.readWriteOpens("/fifo"), 0);
}

// The front end reads the profile through the access's kernel seam: a
// profile it cannot read is a wrong command line, one it can is applied.
TEST_F(ProfileReadSeamTest, TheFrontEndReadsThroughTheAccesssSeam) {
  testing_support::FakeAccess fake;
  fake.files = &kernel;
  usb::fake::FakeNode unreadable = usb::fake::regularFile("rgb off\n");
  unreadable.openErr = EACCES;
  kernel.addNode("/etc/padlume/closed", unreadable);
  testing_support::Outcome o = testing_support::runWith({"apply", "/etc/padlume/closed"}, fake);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, std::string(testing_support::kHeader) +
                       "Error: permission denied reading profile /etc/padlume/closed: this user "
                       "may not\nread it (permission denied).\n"
                       "Run \"padlume --help\" for commands.\n");
  EXPECT_EQ(fake.lists, 0);

  kernel.addNode("/etc/padlume/profile", usb::fake::regularFile("rgb off\n"));
  o = testing_support::runWith({"apply", "/etc/padlume/profile", "--dry-run"}, fake);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("Line 1: rgb off\n"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace padlume
