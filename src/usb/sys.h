// SPDX-License-Identifier: GPL-3.0-or-later
// The one seam between the program and the kernel: every system call of
// discovery, the device, the list's sysfs facts and the profile read. The program always runs
// on liveSys(), whose every call is the bare system call; tests substitute a
// model of usbfs and epoll with a clock they control. Each call returns 0 or
// the system error number and never retries EINTR itself: interruption is the
// caller's business.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>

namespace padlume::usb {

class Sys {
 public:
  virtual ~Sys() = default;

  virtual int open(const std::string& path, int flags, int& fd) = 0;
  virtual int close(int fd) = 0;
  // Closes every descriptor from `first` to `last`, both included.
  virtual int closeRange(unsigned first, unsigned last) = 0;
  virtual int fstat(int fd, struct stat& st) = 0;
  virtual int read(int fd, std::span<uint8_t> buffer, size_t& count) = 0;
  // Relative to the directory `dirfd` (or AT_FDCWD): how discovery reads sysfs.
  virtual int openAt(int dirfd, const char* path, int flags, int& fd) = 0;
  // The next entries of an open directory as the kernel's linux_dirent64
  // records; a count of 0 at the end.
  virtual int readDirectory(int fd, std::span<uint8_t> buffer, size_t& count) = 0;
  // The target of the symbolic link at `path` (relative to `dirfd` or
  // AT_FDCWD), unterminated, `count` bytes long.
  virtual int readLinkAt(int dirfd, const char* path, std::span<char> buffer, size_t& count) = 0;
  // Whether `path` may be opened as `mode` asks (R_OK, W_OK), judged
  // without opening it; AT_EACCESS judges with the effective ids.
  virtual int accessAt(int dirfd, const char* path, int mode, int flags) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  // The same, keeping the call's non-negative return value, which some
  // requests use as their answer (USBDEVFS_CONNECT: whether a driver bound).
  virtual int ioctlValue(int fd, unsigned long request, void* arg, int& value) = 0;
  virtual int flock(int fd, int operation) = 0;

  virtual int epollCreate1(int flags, int& fd) = 0;
  virtual int epollCtl(int epfd, int op, int fd, epoll_event* event) = 0;
  virtual int epollWait(int epfd, epoll_event* events, int maxEvents, int timeoutMs,
                        int& count) = 0;

  virtual int signalMask(int how, const sigset_t* set, sigset_t* old) = 0;
  virtual int signalAction(int signum, const struct sigaction* action, struct sigaction* old) = 0;
  // A new descriptor that reads the blocked signals of `set` as they arrive.
  virtual int signalFd(const sigset_t& set, int flags, int& fd) = 0;

  // Monotonic time since an arbitrary origin.
  virtual std::chrono::nanoseconds now() = 0;
};

Sys& liveSys();

}  // namespace padlume::usb
