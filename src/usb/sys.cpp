// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/sys.h"

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace padlume::usb {

namespace {

// Thin bindings from the Sys seam to the running kernel. Each status-returning method makes one
// system call and turns a negative result into errno, anything else into 0, so callers never
// consult errno themselves. Results come back through reference arguments: calls that yield a
// count set it to 0 on failure, while those that yield a descriptor leave it at -1. The class
// holds no state, which lets liveSys() hand the same object to the whole program.
class LiveSys final : public Sys {
 public:
  int open(const std::string& path, int flags, int& fd) override {
    fd = ::open(path.c_str(), flags);
    return fd < 0 ? errno : 0;
  }
  // Linux releases the descriptor even when close reports EINTR, so a caller must not repeat the
  // call: the number may already belong to another file.
  int close(int fd) override { return ::close(fd) < 0 ? errno : 0; }
  int closeRange(unsigned first, unsigned last) override {
    return ::close_range(first, last, 0) < 0 ? errno : 0;
  }
  int fstat(int fd, struct stat& st) override { return ::fstat(fd, &st) < 0 ? errno : 0; }
  int read(int fd, std::span<uint8_t> buffer, size_t& count) override {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // Without the check, -1 would become a huge size_t and send the caller past the end of its
    // buffer.
    count = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? errno : 0;
  }
  int openAt(int dirfd, const char* path, int flags, int& fd) override {
    fd = ::openat(dirfd, path, flags);
    return fd < 0 ? errno : 0;
  }
  int readDirectory(int fd, std::span<uint8_t> buffer, size_t& count) override {
    ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
    count = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? errno : 0;
  }
  int readLinkAt(int dirfd, const char* path, std::span<char> buffer, size_t& count) override {
    // The kernel cuts a long target silently, so a count equal to the buffer's size may mean a
    // truncated link.
    ssize_t n = ::readlinkat(dirfd, path, buffer.data(), buffer.size());
    count = n < 0 ? 0 : static_cast<size_t>(n);
    return n < 0 ? errno : 0;
  }
  int accessAt(int dirfd, const char* path, int mode, int flags) override {
    return ::faccessat(dirfd, path, mode, flags) < 0 ? errno : 0;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg) < 0 ? errno : 0;
  }
  int ioctlValue(int fd, unsigned long request, void* arg, int& value) override {
    int n = ::ioctl(fd, request, arg);
    value = n < 0 ? 0 : n;
    return n < 0 ? errno : 0;
  }
  int flock(int fd, int operation) override { return ::flock(fd, operation) < 0 ? errno : 0; }
  int epollCreate1(int flags, int& fd) override {
    fd = ::epoll_create1(flags);
    return fd < 0 ? errno : 0;
  }
  int epollCtl(int epfd, int op, int fd, epoll_event* event) override {
    return ::epoll_ctl(epfd, op, fd, event) < 0 ? errno : 0;
  }
  int epollWait(int epfd, epoll_event* events, int maxEvents, int timeoutMs, int& count) override {
    int n = ::epoll_wait(epfd, events, maxEvents, timeoutMs);
    count = n < 0 ? 0 : n;
    return n < 0 ? errno : 0;
  }
  int signalMask(int how, const sigset_t* set, sigset_t* old) override {
    return ::sigprocmask(how, set, old) < 0 ? errno : 0;
  }
  int signalAction(int signum, const struct sigaction* action, struct sigaction* old) override {
    return ::sigaction(signum, action, old) < 0 ? errno : 0;
  }
  int signalFd(const sigset_t& set, int flags, int& fd) override {
    // The -1 asks for a new descriptor; an existing one here would only have its signal set
    // replaced.
    fd = ::signalfd(-1, &set, flags);
    return fd < 0 ? errno : 0;
  }
  std::chrono::nanoseconds now() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Both parts are needed: 2 s and 5 ns become 2000000005 ns.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
};

}  // namespace

Sys& liveSys() {
  // Built on the first call, and the language makes that initialization happen once even if
  // several threads race to it.
  static LiveSys sys;
  return sys;
}

}  // namespace padlume::usb
